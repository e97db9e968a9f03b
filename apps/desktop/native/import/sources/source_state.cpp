#include "native/import/sources/source_state.h"

#include "base/log.h"
#include "catalog/roots/roots.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/roots/refresh_root.h"
#include "native/platform/process.h"
#include "native/platform/volumes.h"

namespace vorlen::import_ipc {
namespace {

ImportSourceDto source_dto(std::string token, const import::SourceEntry& entry) {
  const files::MountTable mounts = files::read_mount_table();
  ImportSourceDto source{
      .token = std::move(token),
      .display_name = entry.display_name,
      .volume_label = files::volume_label(entry.path),
      .location_segments = files::source_location(entry.path, platform::home_folder(), mounts),
      .kind = entry.card ? SourceKindDto::card : SourceKindDto::folder,
      .in_library = entry.place.has_value(),
      .volume_class = files::volume_class(entry.path, mounts),
      .on_card = entry.on_card};
  if (entry.card) source.card = {entry.card->has_dcim, entry.card->size_bytes};
  return source;
}

import::ImportResult<std::vector<catalog::Root>> roots_if_importable(sqlite::Connection& db) {
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));
  return TRY(catalog::list_roots(db));
}

// Records what the library's folder that holds `place` was found to be, where a photo of it told
// it after its drive was mounted again: not a failure of the source where it can't be.
void record_identity_read(ShellEnv& env, const import::Place& place) {
  const auto recorded = in_catalog(env, [&](sqlite::Connection& db) -> import::ImportResult<bool> {
    const catalog::RootResult<catalog::Root> root = catalog::get_root(db, place.root_id);
    if (!root) return false;
    return TRY(catalog::record_identity_read(db, root->id, root->path, *place.identity_read));
  });
  if (!recorded) log_line("a folder's identity was not recorded: {}", recorded.error().message);
}

// The drives are looked at without the catalog's lock; a start checks the place again.
// A card's root that the user picked is a card unless it is a folder of the library, as an older
// library may hold one: it is then that folder.
enum class Picked { as_given, card_unless_in_library };

BoundaryResult<ImportSourceDto> register_as(App& app, const Path& folder,
                                            std::optional<import::Card> card, bool on_card = false,
                                            Picked picked = Picked::as_given) {
  ShellEnv env(app);
  const std::vector<catalog::Root> roots = TRY(in_catalog(env, roots_if_importable));
  // Such a card is given to the source only once it is known to have no place in the library.
  std::optional<import::Card> later;
  if (picked == Picked::card_unless_in_library) later = std::exchange(card, std::nullopt);
  import::SourceResult<import::SourceEntry> opening = import::open_source(
      folder, roots, std::move(card), ipc::answering_roots(app.state<library::CatalogState>()));
  if (!opening && opening.error() == import::SourceError::folder_not_answering) {
    return fail(BoundaryError::not_answering(folder));
  }
  import::SourceEntry opened = TRY(at_boundary(std::move(opening)));
  if (later && !opened.place) opened.card = std::move(later);
  opened.on_card = on_card && !opened.place;
  if (opened.place && opened.place->identity_read) record_identity_read(env, *opened.place);
  const auto entry = std::make_shared<const import::SourceEntry>(std::move(opened));
  return source_dto(app.state<SourceState>().tokens.add(entry), *entry);
}

// The card that holds the folder, judged as the card watch judges a volume that it sees mounted,
// whether or not the watch offered it: it offers none that was in before the launch, none while
// its opening of the sheet is off, and none during a copy from it.
// `path` is resolved.
std::optional<import::Card> card_holding(App& app, const Path& path) {
  const std::shared_ptr<platform::Volumes> volumes = app.platform().volumes;
  const auto mounted = volumes ? volumes->mounted() : std::nullopt;
  if (!mounted) return std::nullopt;
  const files::MountTable table{*mounted};
  const files::Mount* mount = table.find(path);
  const auto facts = mount != nullptr ? volumes->read_facts(*mount) : std::nullopt;
  return facts ? import::classify(*facts) : std::nullopt;
}

}  // namespace

BoundaryError source_refusal(import::SourceError error) {
  log_line("source refused: {}", name_of(error));
  return BoundaryError::from_core(name_of(error));
}

BoundaryResult<void> verify_source(const import::SourceEntry& entry) {
  import::SourceResult<void> verified = import::verify_entry(entry);
  if (!verified && verified.error() == import::SourceError::folder_not_answering) {
    return fail(BoundaryError::not_answering(entry.path));
  }
  return at_boundary(std::move(verified));
}

BoundaryResult<import::SharedSource> SourceState::verified(const std::string& token) {
  import::SharedSource entry = TRY(at_boundary(tokens.get(token)));
  TRY(verify_source(*entry));
  return entry;
}

void SourceState::keep_library_look(const std::string& token, import::CaptureHours taken,
                                    Paths in_library, import::CopiedKinds brought) {
  auto paths = std::make_shared<const Paths>(std::move(in_library));
  const auto plans = plans_.lock();
  if (const auto kept = plans->find(token); kept != plans->end()) {
    kept->second.taken = std::move(taken);
    kept->second.in_library = std::move(paths);
    kept->second.brought = brought;
  }
}

std::shared_ptr<const SourceState::Paths> SourceState::in_library(const std::string& token) {
  const auto plans = plans_.lock();
  const auto kept = plans->find(token);
  return kept != plans->end() ? kept->second.in_library : nullptr;
}

std::optional<std::int64_t> SourceState::filing_day(const std::string& token,
                                                    std::uint8_t boundary_hour) {
  const auto plans = plans_.lock();
  const auto kept = plans->find(token);
  return kept != plans->end() ? kept->second.taken.busiest_day(boundary_hour) : std::nullopt;
}

import::CopiedKinds SourceState::copied_kinds(const std::string& token) {
  const auto plans = plans_.lock();
  const auto kept = plans->find(token);
  if (kept == plans->end() || !kept->second.plan) return {};
  if (kept->second.brought) return *kept->second.brought;
  const import::SourcePlan& plan = *kept->second.plan;
  return {.jpeg = plan.jpeg_files > 0, .raw = plan.supported_files > plan.jpeg_files};
}

std::shared_ptr<const import::SourcePlan> SourceState::plan(const std::string& token,
                                                            const import::SharedSource& source) {
  auto plan = std::make_shared<const import::SourcePlan>(import::plan_source(*source));
  if (plan->cancelled) return plan;
  const auto plans = plans_.lock();
  std::erase_if(*plans, [](const auto& kept) { return kept.second.source.expired(); });
  (*plans)[token] = {source, plan};
  return plan;
}

std::shared_ptr<const import::SourcePlan> SourceState::last_plan(
    const std::string& token, const import::SharedSource& source) {
  {
    const auto plans = plans_.lock();
    const auto kept = plans->find(token);
    if (kept != plans->end() && kept->second.source.lock() == source) return kept->second.plan;
  }
  return plan(token, source);
}

// A folder at a card's root is the card, unless it is a folder of the library, and one within it is
// copied as the card is, so that no card is left as the only copy of its photos for the road by
// which it was chosen.
// Every look at the folder goes through its drive, which may have stopped answering since it was
// chosen.
BoundaryResult<ImportSourceDto> register_path(App& app, const Path& folder) {
  const auto resolved =
      catalog::read_chosen_folder(folder, [folder] { return files::canonical(folder); });
  if (!resolved) return fail(BoundaryError::not_answering(folder));
  std::optional<import::Card> card =
      *resolved ? card_holding(app, **resolved) : std::optional<import::Card>();
  if (!card) return register_as(app, folder, std::nullopt);
  const auto root = catalog::read_chosen_folder(
      card->root, [root = card->root] { return files::canonical(root); });
  if (!root) return fail(BoundaryError::not_answering(card->root));
  if (*root && **root == **resolved) {
    const Path root = card->root;
    return register_as(app, root, std::move(card), false, Picked::card_unless_in_library);
  }
  return register_as(app, folder, std::nullopt, true);
}

BoundaryResult<ImportSourceDto> register_card(App& app, import::Card card) {
  const Path root = card.root;
  return register_as(app, root, std::move(card));
}

}  // namespace vorlen::import_ipc
