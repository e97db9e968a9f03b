/*
 * Writes a handoff job into the ledger in steps that can stop and go on: a checked job record,
 * then output rows page by page, then the move to running. The rows are rebuilt from the manifest
 * each time, so the count of stored rows is all the progress a resumed start needs. The plan hash
 * in the job record ties those rows to their manifest. `start_job` begins a job,
 * `complete_manifest` picks up a planned one, and both then run the same loop of pages and final
 * step.
 */
#include "handoff/writer/start.h"

#include "handoff/ledger/presets.h"
#include "handoff/plan/snapshot.h"

namespace vorlen::handoff {
namespace {

using sqlite::Connection;

// Originals' folders take `lightroom_xmp` and nothing else. Every other target may use a package,
// but only `selects` may also write to shoot selects.
bool accepts(WriterTarget target, DestinationKind kind) {
  if (target == WriterTarget::lightroom_xmp) return kind == DestinationKind::beside_originals;
  return kind == DestinationKind::package ||
         (kind == DestinationKind::shoot_selects && target == WriterTarget::selects);
}

// Compares the whole recipe, not just its version number, so a stored version with other content
// is refused. A missing crop passes; one that is present must be valid.
WriterResult<void> check_preset(Connection& db, const PresetRef& preset) {
  if (TRY(ledger::get_preset_version(db, preset.uid, preset.recipe.version)).recipe !=
      preset.recipe) {
    return fail(WriterFault::manifest_changed);
  }
  if (preset.saved_crop && !preset.saved_crop->valid()) return fail(WriterFault::invalid_manifest);
  return {};
}

WriterResult<void> check_outputs(Connection& db, const Destinations& destinations,
                                 const JobManifest& manifest) {
  for (const WriterGroup& group : manifest.groups) {
    for (const WriterOutput& output : group.outputs) {
      if (output.preset) TRY(check_preset(db, *output.preset));
      if (!accepts(manifest.target, TRY(destinations.kind(output.destination_token)))) {
        return fail(WriterFault::invalid_manifest);
      }
    }
  }
  return {};
}

// The cursor is an index into this vector, so the order must come out the same on every call, or a
// resumed start would skip or repeat outputs.
std::vector<ledger::NewOutput> new_rows(const JobManifest& manifest) {
  // Indexed by the numeric value of the plan's kind, so the order here has to follow that enum.
  // `at` throws for a kind past the end.
  constexpr std::array components = {"copy", "copy_embedded_xmp", "xmp", "copy_source_xmp",
                                     "rendition"};
  std::vector<ledger::NewOutput> rows;
  for (std::int64_t group_seq = 0; const WriterGroup& group : manifest.groups) {
    for (const WriterOutput& output : group.outputs) {
      rows.push_back({.seq = output.seq,
                      .photo_id = group.photo_id,
                      .group_seq = group_seq,
                      .component = components.at(std::to_underlying(output.plan.kind)),
                      .destination_token_ref = output.destination_token,
                      .final_name = output.plan.name});
      if (output.preset) {
        rows.back().preset_uid = output.preset->uid;
        rows.back().preset_version = output.preset->recipe.version;
      }
    }
    // A group without outputs uses up its number too: groups of 2, 0 and 1 outputs give rows with
    // `group_seq` 0, 0 and 2.
    ++group_seq;
  }
  return rows;
}

// Every folder of the job is bound to it from the first step on, so that no other start takes one
// of them between the pages.
WriterResult<void> bind_folders(Destinations& destinations, const JobManifest& manifest) {
  const Tokens tokens = manifest.destination_tokens();
  // Looks up every token before binding, so one that fails leaves no folder bound.
  for (const Token& token : tokens) TRY(destinations.kind(token));
  destinations.bind_job(tokens, manifest.uid);
  return {};
}

WriterResult<void> check_new(Connection& db, Destinations& destinations,
                             const JobManifest& manifest) {
  if (TRY(catalog_revision(db)) != manifest.catalog_revision)
    return fail(WriterFault::source_changed);
  // `all_of` is also true for an empty range, so a manifest with no groups at all is refused here
  // as well.
  if (std::ranges::all_of(manifest.groups,
                          [](const auto& group) { return group.outputs.empty(); })) {
    return fail(WriterFault::invalid_manifest);
  }
  TRY(destinations.may_start(manifest.destination_tokens()));
  return check_outputs(db, destinations, manifest);
}

}  // namespace

// A page size of 0 is raised to 1, since an empty page would never move the cursor and the loop in
// `all_steps` would not end.
JobStart::JobStart(const JobManifest& manifest, std::size_t cursor, std::size_t page_size)
    : manifest_(&manifest),
      rows_(new_rows(manifest)),
      cursor_(cursor),
      page_size_(std::max<std::size_t>(page_size, 1)) {}

WriterResult<JobStart> JobStart::begin(Connection& db, Destinations& destinations,
                                       const JobManifest& manifest, OwnHash hash,
                                       std::size_t page_size) {
  // All checks come before the job record is made, so a refused manifest adds no job.
  TRY(check_new(db, destinations, manifest));
  TRY(ledger::create_job(db, destinations,
                         {.uid = manifest.uid,
                          .target = std::string(ledger_word(manifest.target)),
                          .plan_hash = std::move(hash.text),
                          .catalog_revision = manifest.catalog_revision,
                          .destination_token_ref = manifest.primary_destination_token,
                          .started_at = manifest.started_at}));
  TRY(bind_folders(destinations, manifest));
  return JobStart(manifest, 0, page_size);
}

WriterResult<JobStart> JobStart::resume(Connection& db, Destinations& destinations,
                                        const JobManifest& manifest, OwnHash hash,
                                        std::size_t page_size) {
  const ledger::JobRecord job = TRY(ledger::get_job(db, manifest.uid));
  if (job.plan_hash != hash.text) return fail(WriterFault::manifest_changed);
  const auto stored =
      TRY(db.one<std::int64_t>("SELECT count(*) FROM handoff_outputs WHERE job_uid = ?1", job.uid));
  JobStart start(manifest, static_cast<std::size_t>(stored), page_size);
  // The rows counted must match the job's own cursor and fit in the manifest. With 1024 of 2500
  // rows stored, the next page starts at index 1024; with all 2500 stored, only `finish` is left.
  if (job.state != ledger::JobState::planned || stored != job.manifest_cursor ||
      stored > std::ssize(start.rows_)) {
    return fail(WriterFault::manifest_changed);
  }
  TRY(bind_folders(destinations, manifest));
  return start;
}

WriterResult<void> JobStart::add_page(Connection& db, const Destinations& destinations) {
  if (!has_pages()) return fail(WriterFault::manifest_changed);
  // The last page may be short: 2500 rows in pages of 1024 go in as 1024, 1024 and 452.
  const auto page = std::span(rows_).subspan(cursor_, std::min(page_size_, rows_.size() - cursor_));
  auto added =
      ledger::append_outputs(db, destinations, manifest_->uid, static_cast<std::int64_t>(cursor_),
                             page, manifest_->started_at);
  if (!added && added.error().kind == LedgerError::Kind::conflict) {
    return fail(WriterFault::manifest_changed);
  }
  TRY(std::move(added));
  // Moves only after the rows are in, so a failed call leaves the cursor at the same page.
  cursor_ += page.size();
  return {};
}

WriterResult<void> JobStart::finish(Connection& db, Destinations& destinations) const {
  if (has_pages()) return fail(WriterFault::manifest_changed);
  // The tokens are looked up again, so a folder whose lookup fails by now stops the job before it
  // is set running.
  TRY(bind_folders(destinations, *manifest_));
  auto running =
      ledger::set_job_state(db, manifest_->uid, ledger::JobState::running, manifest_->started_at);
  // A refused transition means that the job is no longer in the state this start left it in. Other
  // ledger errors are passed on as they are.
  if (!running && running.error().kind == LedgerError::Kind::invalid_transition) {
    return fail(WriterFault::manifest_changed);
  }
  TRY(std::move(running));
  return {};
}

namespace {

WriterResult<void> all_steps(Connection& db, Destinations& destinations, JobStart start) {
  while (start.has_pages()) TRY(start.add_page(db, destinations));
  return start.finish(db, destinations);
}

}  // namespace

WriterResult<void> probe_start(Connection& db, const Destinations& destinations,
                               const JobManifest& manifest) {
  // Every destination is checked for the start, but only the primary one against the catalog's
  // roots.
  TRY(destinations.check_start(manifest.destination_tokens()));
  TRY(destinations.check_catalog_roots(manifest.primary_destination_token, db));
  return {};
}

WriterResult<void> start_job(Connection& db, Destinations& destinations,
                             const JobManifest& manifest, std::string_view plan_hash) {
  const std::string hash = TRY(manifest.hash());
  if (hash != plan_hash) return fail(WriterFault::manifest_changed);
  // A changed catalog is told before any folder.
  if (TRY(catalog_revision(db)) != manifest.catalog_revision)
    return fail(WriterFault::source_changed);
  TRY(probe_start(db, destinations, manifest));
  // `begin` compares the catalog revision once more, which catches a change made while the folders
  // were being probed.
  return all_steps(db, destinations,
                   TRY(JobStart::begin(db, destinations, manifest, OwnHash{hash})));
}

WriterResult<void> complete_manifest(Connection& db, Destinations& destinations,
                                     const JobManifest& manifest) {
  // `resume` compares this hash with the one in the job record, so a manifest altered since the
  // start is refused.
  return complete_manifest(db, destinations, manifest, OwnHash{TRY(manifest.hash())});
}

WriterResult<void> complete_manifest(Connection& db, Destinations& destinations,
                                     const JobManifest& manifest, OwnHash hash) {
  return all_steps(db, destinations,
                   TRY(JobStart::resume(db, destinations, manifest, std::move(hash))));
}

WriterResult<ledger::JobRecord> job_of(Connection& db, const JobManifest& manifest) {
  // Read first, so that a failed lookup returns before the manifest is hashed.
  ledger::JobRecord job = TRY(ledger::get_job(db, manifest.uid));
  if (TRY(manifest.hash()) != job.plan_hash) return fail(WriterFault::manifest_changed);
  return job;
}

}  // namespace vorlen::handoff
