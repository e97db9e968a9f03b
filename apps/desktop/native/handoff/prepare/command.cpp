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

// Reads the catalog on a connection of its own, and pins and lists the folders in a part of the
// registry, so that decisions and the other hand-off commands go on while it looks at the originals
// and the folders. The plan is of the revision it read; starting it checks that again.
JobResult<PreparedPlan> prepare_plan(sqlite::Connection& db, const files::LibraryRoots& roots,
                                     Destinations& destinations,
                                     const HandoffPrepareRequest& request) {
  PreparedPlan plan;
  plan.manifest.rating_mapping = request.mapping();
  plan.manifest.target = static_cast<WriterTarget>(request.target);
  ScopeSnapshot scope = TRY(snapshots(db, request.scope));
  plan.manifest.catalog_revision = scope.revision;
  std::vector<Snapshot>& photos = scope.photos;
  look_at_files(photos, roots);

  plan.folders = TRY(PlanFolders::resolve(db, destinations, request, photos));
  PlanBuilder builder = TRY(PlanBuilder::create(db, destinations, request, plan.folders));
  for (Snapshot& photo : photos) TRY(builder.add(db, roots, std::exchange(photo, {})));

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
  auto [plan, preferences] = TRY([&]() -> JobResult<std::pair<PreparedPlan, Preferences>> {
    catalog::CatalogConnection reader = TRY(own_reader(catalog));
    PreparedPlan prepared = TRY(prepare_plan(reader, catalog.roots(), worked, request));
    return std::pair(std::move(prepared), TRY(Preferences::read(reader).or_error(writer_failed)));
  }());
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
