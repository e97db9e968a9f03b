/*
 * Writes and reads the rows of hand-off jobs and their outputs. A job is created as planned,
 * receives its outputs in batches that move a cursor forward, and then changes state under the
 * rules of `may_move`. Updates name the state, cursor or count they expect in their WHERE clause,
 * and `changed_one` turns a miss into an error, so a caller with an old view can't overwrite a
 * newer row.
 */
#include "handoff/ledger/jobs.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/civil_time.h"
#include "base/text.h"

namespace vorlen::handoff::ledger {
namespace {

using Kind = LedgerError::Kind;
using sqlite::Connection;

constexpr std::uint32_t plan_version = 1;
constexpr std::uint32_t max_offline_attempts = 5;

bool is_valid(const NewJob& job) {
  return is_printable(job.uid, 128) && is_printable(job.target, 64) &&
         is_hash_text(job.plan_hash) && job.catalog_revision >= 0 &&
         is_printable(job.destination_token_ref, 256) && is_printable(job.started_at, 128);
}

bool is_valid(const NewOutput& output, DestinationKind destination) {
  // What counts as a proper output name depends on whether the file goes beside its original or
  // into a folder, so the kind of the destination must be known first.
  const Placement placement = destination == DestinationKind::beside_originals
                                  ? Placement::beside_original
                                  : Placement::in_destination;
  return output.seq >= 0 && output.photo_id >= 1 && output.group_seq >= 0 &&
         is_printable(output.component, 64) && is_output_name(output.final_name, placement) &&
         (!output.preset_uid ||
          (is_printable(*output.preset_uid, 128) && output.preset_version > 0U));
}

// Runs inside the transaction of `append_outputs`, so an error here keeps the whole batch from
// being committed.
LedgerResult<void> insert_output(Connection& db, const Destinations& destinations,
                                 std::string_view job_uid, const NewOutput& output,
                                 std::string_view now) {
  const Token& token = output.destination_token_ref;
  if (!is_valid(output, TRY(destinations.kind(token)))) {
    return fail(LedgerError::invalid("output fields"));
  }
  const std::string identity = TRY(destinations.identity_json(token));
  // The name is folded by the rules of its own destination, so where case is ignored, names that
  // differ only in case get the same stored key.
  const std::string folded = dest_key({}, output.final_name, TRY(destinations.rules(token)));
  const SqlResult<std::int64_t> inserted = db.execute(
      R"(
      INSERT INTO handoff_outputs (job_uid, seq, photo_id, group_seq, component, preset_uid,
        preset_version, destination_token_ref, destination_identity, final_name, folded_name,
        updated_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12))",
      job_uid, output.seq, output.photo_id, output.group_seq, output.component, output.preset_uid,
      output.preset_version, token, identity, output.final_name, folded, now);
  if (inserted) return {};
  // Only a broken UNIQUE constraint means that the output is taken; other failures, including
  // other constraints, stay SQL errors.
  if (inserted.error().extended_code == SQLITE_CONSTRAINT_UNIQUE) return fail(Kind::conflict);
  return fail(inserted.error());
}

bool may_move(JobState from, JobState to) {
  using enum JobState;
  // Completed and cancelled are final, and nothing returns to planned. Otherwise one end must be
  // running, or the target cancelled: planned to running, failed to running and paused to
  // cancelled are allowed, but planned to paused is not.
  if (from == completed || from == cancelled || to == planned || to == from) return false;
  return from == running || to == running || to == cancelled;
}

SqlResult<bool> all_outputs_done(Connection& db, std::string_view job_uid) {
  // Each required output that is neither published nor skipped adds 1, so a single one makes the
  // answer no, while an optional one holds nothing back. A job without outputs is not done either,
  // which the count ensures because `total` over no rows is 0.
  return db.one<bool>(R"(
      SELECT count(*) > 0 AND total(required AND state NOT IN ('published', 'skipped')) = 0
      FROM handoff_outputs WHERE job_uid = ?1)",
                      job_uid);
}

}  // namespace

bool is_hash_text(std::string_view text) {
  // Upper-case digits are refused, so a hash has just one accepted spelling.
  return text.size() == 64 && std::ranges::all_of(text, text::is_lower_hex);
}

LedgerResult<void> create_job(Connection& db, Destinations& destinations, const NewJob& job) {
  if (!is_valid(job)) return fail(LedgerError::invalid("job fields"));
  const Token& token = job.destination_token_ref;
  const std::string identity = TRY(destinations.identity_json(token));
  // The gate comes before the insert, so a refused token leaves no job behind.
  TRY(destinations.may_start({token}));
  // A `uid` that is taken inserts nothing instead of raising a constraint error, and `changed_one`
  // reports the zero rows as a conflict.
  TRY(changed_one(db.execute(R"(
      INSERT INTO handoff_jobs (uid, target, plan_hash, plan_version, catalog_revision,
        destination_token_ref, destination_identity, started_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (uid) DO NOTHING)",
                             job.uid, job.target, job.plan_hash, plan_version, job.catalog_revision,
                             token, identity, job.started_at),
                  Kind::conflict));
  // Bound only once the row exists, so a failed insert leaves the token unbound.
  destinations.bind_job({token}, job.uid);
  return {};
}

LedgerResult<void> append_outputs(Connection& db, const Destinations& destinations,
                                  std::string_view job_uid, std::int64_t cursor,
                                  std::span<const NewOutput> outputs, std::string_view now) {
  if (cursor < 0 || outputs.empty() || !is_printable(now, 128)) {
    return fail(LedgerError::invalid("manifest cursor"));
  }
  // Takes the write lock at once, so no other connection can write between the cursor update and
  // the inserts.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // The cursor guards against adding a batch twice: 100 outputs at cursor 200 move it to 300, and
  // the same call again finds no row at 200 and fails with a conflict. It moves before the outputs
  // are added, but both become visible only with the commit.
  TRY(changed_one(db.execute(R"(
      UPDATE handoff_jobs SET manifest_cursor = ?2 + ?3
      WHERE uid = ?1 AND manifest_cursor = ?2 AND state = 'planned')",
                             job_uid, cursor, outputs.size()),
                  Kind::conflict));
  for (const NewOutput& output : outputs)
    TRY(insert_output(db, destinations, job_uid, output, now));
  TRY(transaction.commit());
  return {};
}

LedgerResult<JobRecord> get_job(Connection& db, std::string_view job_uid) {
  std::optional<JobRecord> job = TRY(db.optional<JobRecord>(R"(
      SELECT uid, target, plan_hash, plan_version, catalog_revision, manifest_cursor,
             destination_token_ref, destination_identity, state, offline_attempts, first_offline_at,
             started_at, finished_at, error_code
      FROM handoff_jobs WHERE uid = ?1)",
                                                            job_uid));
  if (!job) return fail(Kind::not_found);
  return std::move(*job);
}

// Start times are written as short as they can be, so their text sorts "05Z" after "05.5Z".
LedgerResult<std::vector<UnfinishedJob>> unfinished_jobs(Connection& db) {
  // Planned jobs are left out because they have not started, and failed ones are kept because they
  // may run again. A photo with three outputs counts once. The count has no column name, so the
  // columns must stay in the order of the fields of `UnfinishedJob`.
  return TRY(db.all<UnfinishedJob>(R"(
      SELECT j.uid, j.target, j.state,
             (SELECT COUNT(DISTINCT o.photo_id) FROM handoff_outputs o WHERE o.job_uid = j.uid),
             j.started_at
      FROM handoff_jobs j WHERE j.state IN ('running', 'paused', 'failed')
      ORDER BY julianday(j.started_at), j.rowid)"));
}

LedgerResult<void> set_job_state(Connection& db, std::string_view job_uid, JobState state,
                                 std::string_view now, std::optional<std::string_view> error_code) {
  if (!is_printable(now, 128) || (error_code && !is_printable(*error_code, 64))) {
    return fail(LedgerError::invalid("job state"));
  }
  const JobState current = TRY(get_job(db, job_uid)).state;
  if (!may_move(current, state)) return fail(Kind::invalid_transition);
  if (state == JobState::completed && !TRY(all_outputs_done(db, job_uid))) {
    return fail(Kind::invalid_transition);
  }
  // The row must still be in the state that was checked above; if it has moved on since, the
  // result is a conflict. Going back to running clears `finished_at`, and a call without an error
  // code clears the old code.
  return changed_one(db.execute(R"(
      UPDATE handoff_jobs SET state = ?3, error_code = ?5,
        finished_at = iif(?3 IN ('completed', 'cancelled', 'failed'), ?4, NULL)
      WHERE uid = ?1 AND state = ?2)",
                                job_uid, current, state, now, error_code),
                     Kind::conflict);
}

LedgerResult<std::uint32_t> record_offline_attempt(Connection& db, std::string_view job_uid,
                                                   std::string_view now) {
  const std::optional<std::int64_t> millis = parse_rfc3339(now);
  if (!millis) return fail(LedgerError::invalid("offline timestamp"));
  const JobRecord job = TRY(get_job(db, job_uid));
  // On the first attempt the window starts at `now`. A stored time that can't be read is a
  // conflict, since the window can't be measured from it.
  const std::optional<std::int64_t> first =
      job.first_offline_at ? parse_rfc3339(*job.first_offline_at) : millis;
  if (!first) return fail(Kind::conflict);
  // The window is 86,400,000 ms long with its end excluded, so an attempt exactly a day after the
  // first is refused, as is one dated before it. Counts 0 to 4 pass, which allows five attempts;
  // the sixth finds 5 and is refused.
  if (*millis < *first || *millis - *first >= seconds_per_day * 1000 ||
      job.offline_attempts >= max_offline_attempts) {
    return fail(Kind::retry_limit_reached);
  }
  // Comparing the count lets only one of two callers that read the same number add an attempt.
  // `coalesce` keeps the time of the first attempt, so later ones do not extend the window.
  TRY(changed_one(db.execute(R"(
      UPDATE handoff_jobs SET offline_attempts = offline_attempts + 1, state = 'paused',
        first_offline_at = coalesce(first_offline_at, ?2)
      WHERE uid = ?1 AND state IN ('running', 'paused') AND offline_attempts = ?3)",
                             job_uid, now, job.offline_attempts),
                  Kind::invalid_transition));
  return job.offline_attempts + 1;
}

}  // namespace vorlen::handoff::ledger
