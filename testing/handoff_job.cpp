/*
 * Takes a handoff through its stages against a test catalog. `plan` pins a destination, binds each
 * photo's plan to it and stores the manifest; `start` also makes the job, `write` runs it, and
 * `resume` rebuilds the state from what was stored. The stages share `manifest`, `destinations`
 * and `roots`, so photos are added before `plan`, and `write` follows `start` or `resume`.
 */
#include "testing/handoff_job.h"

#include "base/text.h"
#include "base/uuid.h"
#include "catalog/store/open.h"
#include "handoff/ledger/presets.h"
#include "handoff/writer/start.h"

namespace vorlen::testing {

using namespace handoff;

HandoffJob::HandoffJob() {
  temp.dir("out");
  roots.install_root_id(add_root(temp / "photos"), temp.dir("photos"));
}

std::int64_t HandoffJob::add_file(const std::string& path, ByteView contents) {
  temp.write("photos/" + path, contents);
  return add_photo({.path = path, .cull = 1}).id;
}

Binding HandoffJob::pin_destination(const Target& target) {
  Binding binding{.rating_mapping = RatingMapping::five_stars};
  if (std::holds_alternative<LightroomXmp>(target)) {
    // Takes the first photo of the catalog, so at least one must have been added. Only the folder
    // of its first member gets an adjacent token.
    const Snapshot first = must(snapshot_photo(db, roots, must(all_owner_ids(db)).front()));
    binding.primary_token =
        must(destinations.pin_adjacent({temp / "photos"}, first.files))[0].token;
    binding.adjacent_tokens[first.photo.members.front().folder] = *binding.primary_token;
    manifest.target = WriterTarget::lightroom_xmp;
    return binding;
  }
  // Packages and recipes both go to "out"; a recipe then replaces the target set here with
  // `preset`.
  binding.primary_token = must(destinations.pick_package(temp / "out", {temp / "photos"})).token;
  manifest.target = WriterTarget::package;
  if (const auto* recipe = std::get_if<Recipe>(&target)) {
    binding.preset = {"preset",
                      must(ledger::add_preset_version(db, "preset", *recipe, {}, now)).recipe};
    manifest.target = WriterTarget::preset;
  }
  return binding;
}

void HandoffJob::start(Target target) {
  const std::string hash = plan(std::move(target));
  must(start_job(db, destinations, manifest, hash));
}

std::string HandoffJob::plan(Target target) {
  // Replaces the whole manifest, so it must come before `pin_destination`, which sets the target
  // in it.
  manifest = {.uid = new_uid(), .catalog_revision = must(catalog_revision(db)), .started_at = now};
  // Reads `target` before it is moved into the planner below.
  const Binding binding = pin_destination(target);
  const Token token = manifest.primary_destination_token = *binding.primary_token;
  NameReservations taken = must(destinations.reservations(token, 100'000));
  const Planner planner = must(Planner::create({std::move(target)}).ok());
  std::int64_t seq = 0;
  for (const std::int64_t id : must(all_owner_ids(db))) {
    const Snapshot snapshot = must(snapshot_photo(db, roots, id));
    manifest.groups.push_back(must(
        bind_photo_plan(snapshot, planner.plan_photo(snapshot.photo, taken), binding, roots, seq)));
    // Numbers the outputs across all groups: photos with 2, 3 and 1 outputs start at 0, 2 and 5.
    seq += std::ssize(manifest.groups.back().outputs);
  }
  must(destinations.confirm_exact({token}));
  return must(persist_manifest(temp / "manifests", manifest));
}

WriterResult<JobReport> HandoffJob::write(const RunControl& control) {
  return run_job(db, destinations, roots, manifest, now, control);
}

void HandoffJob::resume() {
  // Only the uid is taken from the manifest in memory. The job's row gives the plan hash, and the
  // two together find the stored manifest.
  const ledger::JobRecord job = must(ledger::get_job(db, manifest.uid));
  manifest = must(load_manifest(temp / "manifests", job.uid, job.plan_hash));
  // Drops what was pinned before, so that the destination comes from the job's record alone.
  destinations = {};
  must(destinations.restore_record(job.destination_token_ref, job.destination_identity,
                                   Destinations::Sweep::probe_leftovers));
  must(destinations.confirm_exact({job.destination_token_ref}));
  must(destinations.bind_resumed_job(db, job.destination_token_ref, job.uid));
}

void HandoffJob::restart(const std::function<void()>& meanwhile) {
  // Held across the gap so that the catalog can be opened again under the same lease. The
  // connection itself closes at the end of the block below, before `meanwhile` runs.
  const catalog::CatalogLease::Share lease = db.lease();
  { const catalog::CatalogConnection closed = std::move(db); }
  meanwhile();
  db = must(catalog::open_catalog_leased(lease));
  resume();
}

std::string HandoffJob::states() const {
  // In SQL, joining text with NULL gives NULL, so `coalesce` turns a missing code into nothing:
  // "blocked" with "source_changed" reads "blocked(source_changed)", and "published" without a
  // code stays as it is.
  const auto outputs = all<std::string>(R"(
      SELECT state || coalesce('(' || error_code || ')', '') FROM handoff_outputs
      WHERE job_uid = ?1 ORDER BY seq)",
                                        manifest.uid);
  return one<std::string>("SELECT state FROM handoff_jobs WHERE uid = ?1", manifest.uid) + ": " +
         text::join(outputs, " ");
}

}  // namespace vorlen::testing
