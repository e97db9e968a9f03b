#include "base/uuid.h"
#include "files/drive.h"
#include "native/handoff/commands.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/jobs/job_table.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/handoff/prepare/photos.h"
#include "native/handoff/prepare/plan_builder.h"

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;

struct PreparedPlan {
  JobManifest manifest;  // It has no uid yet.
  PlanFolders folders;
  HandoffPlanCounts counts;
  std::vector<std::string> edited_originals;
};

std::vector<HandoffMappingRow> mapping_rows(RatingMapping mapping) {
  const std::uint8_t pick_stars = mapping == RatingMapping::one_star ? 1 : 5;
  std::vector<HandoffMappingRow> rows{{"Pick", pick_stars, "Green", true},
                                      {"Maybe", 3, "Yellow", std::nullopt},
                                      {"Reject", 0, "Red", false}};
  for (HandoffMappingRow& row : rows) {
    if (mapping == RatingMapping::flag_only) row = {row.verdict, {}, {}, row.picked};
    if (mapping == RatingMapping::label_only) row = {row.verdict, {}, row.label, {}};
  }
  return rows;
}

// All that a plan reads of the catalog, in one go on a reader of its own, before it looks at any
// file: the reader is then let go, so that no folder or original that does not answer keeps a
// connection of the library. The plan is of the revision it read; starting it checks that again.
struct CatalogPart {
  ScopeSnapshot scope;
  ChosenPreset preset;
  std::map<std::int64_t, PhotoFacts> facts;
  PlanFolders::ShootRootRead shoot_root;
  Preferences preferences;
};

JobResult<CatalogPart> read_catalog(sqlite::Connection& db, const HandoffPrepareRequest& request) {
  CatalogPart part{.scope = TRY(snapshots(db, request.scope))};
  part.preset = TRY(chosen_preset(db, request));
  part.facts = TRY(photo_facts(db, part.preset, part.scope.photos));
  part.shoot_root = PlanFolders::shoot_root_of(db, request);
  part.preferences = TRY(Preferences::read(db).or_error(writer_failed));
  return part;
}

// Where the plan writes, pinned where it must be, and the names taken there.
struct LookedAtFolders {
  Destinations worked;
  PlanFolders folders;
  NameReservations names;
};

// The drive that the plan's folders are on: the chosen one's, the shoot's, or that of the first
// photo's originals that have one, beside which the sidecars go.
files::DriveRef folders_drive(const CatalogPart& part, const Destinations& destinations,
                              const HandoffPrepareRequest& request,
                              const std::vector<Snapshot>& photos,
                              const files::LibraryRoots& roots) {
  if (request.destination_token) {
    const auto at = destinations.stored_path(*request.destination_token);
    return at ? files::drives().of(*at) : nullptr;
  }
  if (part.shoot_root && *part.shoot_root) return files::drives().of((*part.shoot_root)->folder);
  if (!request.is_for_lightroom()) return nullptr;
  for (const Snapshot& photo : photos) {
    if (files::DriveRef drive = drive_of(photo, roots)) return drive;
  }
  return nullptr;
}

// Pins and lists the folders in `destinations`, a part of the registry, through their drive with
// a limit: a folder that does not answer by then is `destination_not_answering`, as at the choice
// and the start.
JobResult<void> look_at_folders(const CatalogPart& part, Destinations& destinations,
                                const HandoffPrepareRequest& request,
                                const std::vector<Snapshot>& photos, PlanFolders& folders,
                                std::optional<NameReservations>& names,
                                const files::LibraryRoots& roots) {
  auto look = [shoot_root = part.shoot_root, mine = destinations, request,
               beside = request.is_for_lightroom()
                            ? photos
                            : std::vector<Snapshot>()]() mutable -> JobResult<LookedAtFolders> {
    PlanFolders found = TRY(PlanFolders::resolve(shoot_root, mine, request, beside));
    NameReservations taken = TRY(found.reservations(mine));
    return LookedAtFolders{std::move(mine), std::move(found), std::move(taken)};
  };
  const files::DriveRef drive = folders_drive(part, destinations, request, photos, roots);
  std::optional<JobResult<LookedAtFolders>> looked =
      drive ? drive->call(folder_look_limit, std::move(look)) : std::optional(look());
  if (!looked) return fail(job_fail(destination_not_answering).as("not_answering"));
  LookedAtFolders found = TRY(std::move(*looked));
  destinations = std::move(found.worked);
  folders = std::move(found.folders);
  names.emplace(std::move(found.names));
  return {};
}

// Stamps the sources of a photo's outputs through their drive, with a limit.
BindOnDrive bind_on_drive(const files::LibraryRoots& roots) {
  return [roots, drives = std::make_shared<OriginalDrives>(roots)](
             const Snapshot& photo, PhotoPlan plan, const Binding& binding,
             std::int64_t first_seq) -> std::optional<WriterResult<WriterGroup>> {
    const files::DriveRef drive = plan.outputs.empty() ? nullptr : drives->of(photo);
    auto bind = [photo, plan = std::move(plan), binding, roots, first_seq]() mutable {
      return bind_photo_plan(photo, std::move(plan), binding, roots, first_seq);
    };
    if (!drive) return bind();
    return drive->call(original_look_limit, std::move(bind));
  };
}

// Looks at the originals and the folders with no connection of the library held, each through
// its drive with a limit, and pins and lists the folders in a part of the registry, so that
// decisions, the other hand-off commands and a switch of library go on meanwhile.
JobResult<PreparedPlan> prepare_plan(CatalogPart part, const files::LibraryRoots& roots,
                                     Destinations& destinations,
                                     const HandoffPrepareRequest& request) {
  PreparedPlan plan;
  plan.manifest.rating_mapping = request.mapping();
  plan.manifest.target = static_cast<WriterTarget>(request.target);
  plan.manifest.catalog_revision = part.scope.revision;
  std::vector<Snapshot>& photos = part.scope.photos;
  look_at_files(photos, roots);

  std::optional<NameReservations> names;
  TRY(look_at_folders(part, destinations, request, photos, plan.folders, names, roots));
  PlanBuilder builder =
      TRY(PlanBuilder::create(request, part.preset, plan.folders, std::move(*names)));
  const BindOnDrive bind = bind_on_drive(roots);
  for (Snapshot& photo : photos) {
    const auto facts = part.facts.find(photo.photo.id);
    TRY(builder.add(std::exchange(photo, {}),
                    facts == part.facts.end() ? PhotoFacts() : facts->second, bind));
  }

  plan.folders.drop_unused(destinations, builder.used_tokens());
  plan.counts = builder.counts();
  plan.edited_originals = builder.edited_originals();
  plan.manifest.groups = builder.take_groups();
  return plan;
}

// Keeps the manifest for `handoff_start`, and answers its token.
JobResult<std::string> freeze(const App& app, JobManifest manifest, const PlanFolders& folders) {
  const std::string token = "handoff-" + Uuid::v7().simple();
  manifest.uid = token;
  manifest.primary_destination_token = folders.labels.at(0).token;
  manifest.started_at = now(app);
  TRY(manifest.hash().map_error(job_fail(invalid_request)));
  app.state<HandoffJobs>().put_prepared(std::make_shared<JobManifest>(std::move(manifest)));
  return token;
}

// Those of `folders` that the user need not be asked about again, each looked at through its drive
// with a limit and with no connection of the library held. A folder whose drive does not answer by
// then is not offered as remembered: the user is asked about it, as about a folder that has
// changed.
Tokens remembered_on_drives(const Preferences& preferences, const Destinations& destinations,
                            const std::vector<DestinationLabel>& folders) {
  Tokens remembered;
  for (const DestinationLabel& folder : folders) {
    const auto at = destinations.stored_path(folder.token);
    if (!at) continue;
    const std::optional<bool> is_remembered = files::drives().of(*at)->call(
        folder_look_limit, [preferences, part = destinations.part({folder.token}),
                            token = folder.token] { return preferences.remembers(part, token); });
    if (is_remembered.value_or(false)) remembered.push_back(folder.token);
  }
  return remembered;
}

// Says what a hand-off would do. Nothing is written, save for the probes that pin a folder.
JobResult<HandoffPrepared> prepare_blocking(App& app, library::CatalogState& catalog,
                                            HandoffDestinations& registry,
                                            const HandoffPrepareRequest& request) {
  Tokens chosen;
  if (request.destination_token) chosen.push_back(*request.destination_token);
  const Destinations taken = registry.lock()->part(chosen);
  Destinations worked = taken;
  CatalogPart part = TRY([&]() -> JobResult<CatalogPart> {
    catalog::CatalogConnection reader = TRY(own_reader(catalog));
    return read_catalog(reader, request);
  }());
  const Preferences preferences = part.preferences;
  // The roots of this library alone: once another is open, its folders are not this plan's.
  PreparedPlan plan =
      TRY(prepare_plan(std::move(part), catalog.roots().bound_to_current(), worked, request));
  const Tokens remembered = remembered_on_drives(preferences, worked, plan.folders.labels);
  // It only adds the folders that it pinned.
  TRY(registry.lock()
          ->merge_back(taken, std::move(worked))
          .map_error(job_fail(destination_refused)));
  HandoffPrepared prepared{.mapping_rows = mapping_rows(request.mapping()),
                           .plan_token = std::nullopt,
                           .destinations = plan.folders.labels,
                           .remembered_tokens = remembered,
                           .counts = plan.counts,
                           .can_start = plan.counts.physical_outputs.value > 0,
                           .warn_before_shoot_write = plan.folders.is_in_shoot,
                           .offer_package = plan.counts.existing_sidecar_skips.value > 0,
                           .edited_originals = std::move(plan.edited_originals)};
  if (prepared.can_start) {
    prepared.plan_token = TRY(freeze(app, std::move(plan.manifest), plan.folders));
  }
  return prepared;
}

JobResult<HandoffPrepared> handoff_prepare(App& app, library::CatalogState& catalog,
                                           HandoffDestinations& registry,
                                           const HandoffPrepareRequest& request) {
  return without_panic("handoff_prepare",
                       [&] { return prepare_blocking(app, catalog, registry, request); });
}

void handoff_discard_plan(HandoffJobs& jobs, const HandoffJobRequest& request) {
  jobs.discard_prepared(request.job_uid);
}

}  // namespace

void add_prepare_command(bridge::CommandTable& table) {
  COMMAND(table, async, handoff_prepare, "request");
  // The plan is of the decisions and names as the user left them.
  table.reads({"handoff_prepare"}, {bridge::sync_queue});
  COMMAND(table, async, handoff_discard_plan, "request");
  table.document("handoff_discard_plan",
                 "Gives up a plan that will not be started: a newer one has replaced it, or its "
                 "sheet has closed. A plan that is not there is discarded already.");
  table.document_type(
      "RatingMapping",
      "The user's mapping for newly planned Lightroom jobs. Other targets retain FiveStars.");
}

}  // namespace vorlen::handoff
