/*
 * Joins the two halves of a job, its ledger row and its manifest, and turns a failure of either
 * into a hand-off error. The row is read first, because its plan hash is needed to load the
 * manifest.
 */
#include "native/handoff/jobs/stored_job.h"

#include "base/civil_time.h"
#include "base/text.h"

namespace vorlen::handoff {

using enum HandoffJobError;

JobResult<Path> manifest_store(const sqlite::Connection& db) {
  const Path catalog_file = db.path();
  // A bare file name has no folder to hold the store, while `/a/b.db` gives
  // `/a/handoff-manifests`.
  if (!catalog_file.has_parent_path()) return fail(job_fail(no_catalog_open).as("none"));
  return catalog_file.parent_path() / "handoff-manifests";
}

// A ledger that could not be read is not one without the job, which the page would forget.
JobResult<ledger::JobRecord> job_record(sqlite::Connection& db, std::string_view job_uid) {
  auto job = ledger::get_job(db, job_uid);
  if (!job && job.error().kind != LedgerError::Kind::not_found) {
    return fail(job_fail(writer_failed)(job.error()));
  }
  // The only error left here is `not_found`.
  return std::move(job).map_error(job_fail(job_unavailable));
}

JobResult<StoredJob> load_job(sqlite::Connection& db, std::string_view job_uid) {
  ledger::JobRecord record = TRY(job_record(db, job_uid));
  const Path store = TRY(manifest_store(db));
  JobManifest manifest =
      TRY(load_manifest(store, job_uid, record.plan_hash).map_error(job_fail(plan_changed)));
  return StoredJob{std::move(record), std::move(manifest)};
}

SqlResult<std::string> stored_identity(sqlite::Connection& db, const ledger::JobRecord& job,
                                       const Token& token) {
  // The record itself answers for its own token; another is looked up among this job's outputs, of
  // which one row is enough.
  if (token == job.destination_token_ref) return job.destination_identity;
  return db.one<std::string>(R"(
      SELECT destination_identity FROM handoff_outputs
      WHERE job_uid=?1 AND destination_token_ref=?2 LIMIT 1)",
                             job.uid, token);
}

JobResult<std::int64_t> parse_sequence(std::string_view text) {
  const auto sequence = text::parse_integer<std::int64_t>(text);
  // Zero passes, but `-1` and text that is no integer are refused alike.
  if (!sequence || *sequence < 0) return fail(invalid_request);
  return *sequence;
}

std::string now(const App& app) {
  return format_rfc3339_shortest(app.clock().unix_millis());
}

}  // namespace vorlen::handoff
