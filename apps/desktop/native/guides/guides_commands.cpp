/*
 * Answers the interface's requests to read and change the guide state and to learn a few facts of
 * the open library. Reads and changes go through the GuidesStore, which runs `apply` on a copy of
 * its state, so a false return discards the edit. The facts come from the catalog instead, over a
 * connection held locked while queries that stop counting early run on it.
 */
#include "native/guides/guides_commands.h"

#include "base/overloaded.h"
#include "catalog/roots/roots.h"
#include "files/paths.h"
#include "native/library/sample_identity.h"

namespace vorlen::guides_ipc {
namespace {

using settings::SettingsError;
using settings::SettingsErrorCode;
using settings::SettingsResult;

// Equal to the upper bound that the stored file is checked against. A larger version accepted here
// would make the next launch treat the whole file as unusable.
constexpr std::uint32_t max_guide_version = 1'000'000;
constexpr std::uint32_t max_beacon_launches = 5;
constexpr std::uint32_t own_photo_ceiling = 100;

// True for the keys that `key_of` can produce. The state may also hold keys that name no guide,
// and a reset must leave those alone.
bool is_guide_id(std::string_view key) {
  return from_name<GuideId>(key).has_value();
}

std::string key_of(GuideId id) {
  return std::string(name_of(id));
}

SettingsResult<GuidesSnapshot> guides_state_get(App& app, GuidesStore& store) {
  return store.read(app);
}

SettingsResult<GuidesSnapshot> guides_state_update(App& app, GuidesStore& store,
                                                   const GuidesStateUpdate& update) {
  return store.change(app, [&](GuidesState& state) { return apply(state, update); });
}

SettingsResult<GuidesLibraryFacts> guides_library_facts(App& app, library::CatalogState& catalog) {
  // An undetermined sample root, a catalog without a connection and a failed query all give the
  // caller this one error.
  const SettingsError unavailable{SettingsErrorCode::unavailable,
                                  "Guide preferences are unavailable"};
  const std::optional<Path> sample_root = sample_ipc::identity(app);
  if (!sample_root) return fail(unavailable);
  // Lives to the end of the function, so the lock also covers the queries.
  const auto writer = catalog.lock();
  if (!*writer) return fail(unavailable);
  return library_facts(**writer, *sample_root).or_error(unavailable);
}

}  // namespace

bool apply(GuidesState& state, const GuidesStateUpdate& update) {
  return std::visit(
      Overloaded{
          [&](const TipsEnabledChange& change) {
            return (state.tips_enabled = change.enabled, true);
          },
          [&](const ChecklistHiddenChange& change) {
            return (state.checklist_hidden = change.hidden, true);
          },
          [&](const ChecklistCollapsedChange& change) {
            return (state.checklist_collapsed = change.collapsed, true);
          },
          [&](const GuideChange& change) {
            if (change.version == 0 || change.version > max_guide_version) return false;
            state.guides.by_key[key_of(change.id)] = {change.version, change.state};
            return true;
          },
          [&](const BeaconChange& change) {
            // With 4 launches counted, a first launch of 4 passes and 5 is refused, since it has
            // not happened yet. The ceiling of 5 binds only changes: `launch` goes on counting a
            // stored beacon past it.
            if (change.launches > max_beacon_launches || change.first_launch > state.launches) {
              return false;
            }
            state.beacons.by_key[key_of(change.id)] = {change.first_launch, change.launches};
            return true;
          },
          [&](const BeaconRemoveChange& change) {
            // Removing a beacon that is not there succeeds too.
            state.beacons.by_key.erase(key_of(change.id));
            return true;
          },
          [&](const FirstRunSampleChange& change) {
            return (state.first_run_sample = change.state, true);
          },
          [&](const TourCulledChange&) { return (state.tour_culled = true, true); },
          [&](const ResetTipsChange&) {
            // The collapsed checklist, the sample's outcome and the culled tour survive a reset.
            state.tips_enabled = true;
            state.checklist_hidden = false;
            std::erase_if(state.guides.by_key, [](const auto& e) { return is_guide_id(e.first); });
            std::erase_if(state.beacons.by_key, [](const auto& e) { return is_guide_id(e.first); });
            return true;
          },
      },
      update);
}

SqlResult<GuidesLibraryFacts> library_facts(sqlite::Connection& db, const Path& sample_root) {
  GuidesLibraryFacts facts;
  for (const catalog::Root& root : TRY(catalog::list_roots(db))) {
    // Skips the sample's root and those inside it.
    if (files::is_within(Path(root.path), sample_root)) continue;
    // The limit is what is left below the ceiling: after a root with 60 photos the next is asked
    // for 40 at most. The break below keeps this unsigned subtraction from wrapping.
    facts.own_photo_count += TRY(db.one<std::uint32_t>(
        "SELECT count(*) FROM (SELECT 1 FROM images WHERE root_id = ?1 LIMIT ?2)", root.id,
        own_photo_ceiling - facts.own_photo_count));
    if (facts.own_photo_count >= own_photo_ceiling) break;
  }
  // Counts to 3 and, unlike the photo count, takes in the sample photos.
  facts.verdict_count = TRY(db.one<std::uint32_t>(
      "SELECT count(*) FROM (SELECT 1 FROM images WHERE cull_effective IN (1, 2, 3) LIMIT 3)"));
  facts.has_cull_pass =
      TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM shoots WHERE cull_passes > 0)"));
  facts.has_handoff =
      TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM handoff_jobs WHERE state = 'completed')"));
  return facts;
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, guides_state_get);
  table.document_type(
      "GuidesSnapshot",
      "`previousVersion`: The previous launch version, stable through all reads in this process.");
  COMMAND(table, sync, guides_state_update, "update");
  COMMAND(table, sync, guides_library_facts);
  table.document_type(
      "GuidesLibraryFacts",
      "Counts saturate at the largest guide threshold. Never enumerate photo rows.");
}

}  // namespace vorlen::guides_ipc
