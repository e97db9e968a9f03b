/*
 * Stores import jobs as rows of one table and moves them from state to state. The plan, counts and
 * source identity are kept as JSON text, so a job is read in two steps: the row is decoded first,
 * and its JSON after that. Ending a job through finish or discard also prunes old rows, and
 * interrupt_stale does the same before it lists what a restart should show. The questions about
 * cards are answered in C++ rather than in SQL, because same_volume_id has to compare the volume
 * ids.
 */
#include "import/jobs/record.h"

#include "base/log.h"
#include "base/uuid.h"

namespace vorlen::import::record {
namespace {

constexpr std::string_view keep_finished_for = "-30 days";
// Counts the finished jobs of all kinds together, so 20 newer failures can take the places of an
// older completed job.
constexpr int keep_newest_finished = 20;

// The fields stand in the order of the columns in select_jobs, so a change to one needs the same
// change in the other. The state stays text here, which lets read_job report an unknown one with
// its own message.
struct JobRow {
  JobId id;
  std::string uid;
  std::string state;
  std::string label;
  JobMode mode;
  std::optional<std::int64_t> root_id;
  std::string subfolder;
  std::string plan;
  std::string counts;
  std::optional<std::string> error_code;
  std::string source_identity;
  std::optional<std::string> source_locator;
};

// A copy catalogues into its destination root and any other job into its source root, so the CASE
// picks the column that insert_job filled. The COALESCE calls keep NULL away from fields that are
// not optional.
std::string select_jobs(std::string_view clauses) {
  return std::string(R"(
      SELECT id, uid, state, label, mode,
             CASE mode WHEN 'copy' THEN dest_root_id ELSE source_root_id END,
             COALESCE(subfolder, ''), plan, COALESCE(counts, ''), error_code,
             COALESCE(source_identity, ''), source_locator
      FROM import_jobs )")
      .append(clauses);
}

// Turns a JSON error into an sqlite::Error with code 0, so that callers can pass it on as an
// SqlResult.
template <class T>
SqlResult<T> read_column(std::string_view text) {
  return json::read<T>(text).map_error(
      [](json::Error error) { return sqlite::Error{0, std::move(error.message)}; });
}

// An unknown state or an unreadable plan fails the whole job. Unreadable counts or an unreadable
// source identity do not: they fall back to default counts and to no identity.
SqlResult<StoredJob> read_job(JobRow row) {
  const std::optional<JobState> state = from_name<JobState>(row.state);
  if (!state) return fail(sqlite::Error{0, "unknown import job state"});
  JobPlan plan = TRY(json::read<JobPlan>(row.plan).or_error(  //
      sqlite::Error{0, "unreadable import plan"}));
  return StoredJob{.id = row.id,
                   .uid = std::move(row.uid),
                   .state = *state,
                   .label = std::move(row.label),
                   .mode = row.mode,
                   .root_id = row.root_id,
                   .subfolder = std::move(row.subfolder),
                   .plan = std::move(plan),
                   .counts = json::read<ImportCounts>(row.counts).value_or(ImportCounts()),
                   .error_code = std::move(row.error_code),
                   .source_identity = json::read<JobSourceIdentity>(row.source_identity).ok(),
                   .source_locator = std::move(row.source_locator)};
}

// Drops the number of changed rows, so an UPDATE or DELETE that matches nothing still counts as
// success.
template <class... Args>
SqlResult<void> run(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  TRY(db.execute(sql, args...));
  return {};
}

}  // namespace

// The mode follows from source_locator alone. With root_id 5 and a locator, the row gets mode
// 'copy', dest_root_id 5 and a NULL source_root_id; without a locator the two root columns swap.
SqlResult<JobId> insert_job(sqlite::Connection& db, const NewJob& job) {
  TRY(db.execute(R"(
      INSERT INTO import_jobs (uid, state, stage, label, source_kind, mode, source_root_id,
                               dest_root_id, source_locator, subfolder, plan, counts, started_at,
                               app_version, source_identity)
      VALUES (?1, 'waiting', 'planned', ?2, 'folder', ?3, iif(?3 = 'copy', NULL, ?4),
              iif(?3 = 'copy', ?4, NULL), ?5, NULLIF(?6, ''), ?7, ?8,
              strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?9, ?10))",
                 new_uid(), job.label, job.source_locator ? JobMode::copy : JobMode::in_place,
                 job.root_id, job.source_locator, job.subfolder, json::write(job.plan),
                 json::write(ImportCounts()), job.app_version, json::write(job.identity)));
  // The connection remembers only its latest insert, so this must be read before anything else is
  // inserted through it.
  return db.last_insert_rowid();
}

// An unknown id is a success that holds nothing, whereas a row that cannot be read is an error.
SqlResult<std::optional<StoredJob>> load(sqlite::Connection& db, JobId id) {
  std::optional<JobRow> row = TRY(db.optional<JobRow>(select_jobs("WHERE id = ?1"), id));
  if (!row) return std::optional<StoredJob>();
  return std::optional(TRY(read_job(std::move(*row))));
}

SqlResult<void> delete_job(sqlite::Connection& db, JobId id) {
  return run(db, "DELETE FROM import_jobs WHERE id = ?1", id);
}

// The new position is one past the highest among waiting jobs, this one included if it already
// waits. With positions 1 and 2 taken, queueing the first again gives it 3 and so moves it behind
// the other. An empty queue starts at 1.
SqlResult<void> enter_queue(sqlite::Connection& db, JobId id) {
  return run(db, R"(
      UPDATE import_jobs SET state = 'waiting', stage = 'planned', error_code = NULL,
        finished_at = NULL,
        queue_position = (SELECT COALESCE(MAX(queue_position), 0) + 1 FROM import_jobs
                          WHERE state = 'waiting')
      WHERE id = ?1)",
             id);
}

// Clears what an earlier run concluded, above all that the card may be ejected, since that no
// longer holds once the job reads from it again. The counts stay until set_progress replaces them.
SqlResult<void> enter_running(sqlite::Connection& db, JobId id) {
  return run(db, R"(
      UPDATE import_jobs SET state = 'running', stage = 'scanning', queue_position = NULL,
        error_code = NULL, finished_at = NULL, safe_to_eject = NULL, safe_checked_at = NULL,
        safe_counts = NULL
      WHERE id = ?1)",
             id);
}

// Leaves the stage, counts and finishing time alone. It clears the queue position even for the
// waiting state, so a job gets its place from enter_queue.
SqlResult<void> set_state(sqlite::Connection& db, JobId id, JobState state) {
  return run(db, "UPDATE import_jobs SET state = ?2, queue_position = NULL WHERE id = ?1", id,
             state);
}

// Progress that arrives after a pause or a finish matches no row, so it cannot overwrite the
// counts stored by then.
SqlResult<void> set_progress(sqlite::Connection& db, JobId id, JobStage stage,
                             const ImportCounts& counts) {
  return run(db,
             "UPDATE import_jobs SET stage = ?2, counts = ?3 WHERE id = ?1 AND state = 'running'",
             id, stage, json::write(counts));
}

SqlResult<void> pause(sqlite::Connection& db, JobId id, const ImportCounts& counts) {
  return run(db, R"(
      UPDATE import_jobs SET state = 'paused', queue_position = NULL, counts = ?2
      WHERE id = ?1 AND state = 'running')",
             id, json::write(counts));
}

SqlResult<void> finish(sqlite::Connection& db, JobId id, JobState state,
                       const std::optional<ImportCounts>& counts,
                       const std::optional<std::string>& error_code) {
  // All four conditions must hold. A job completed without counts is recorded as not safe, because
  // nothing then shows that its files were verified.
  const bool safe_to_eject =
      state == JobState::completed && counts && counts->all_verified && counts->from_card();
  TRY(db.execute(R"(
      UPDATE import_jobs SET state = ?2, stage = 'done', queue_position = NULL,
        counts = COALESCE(?3, counts), error_code = ?4, safe_to_eject = ?5, safe_counts = ?3,
        safe_checked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
        finished_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
      WHERE id = ?1)",
                 id, state, counts ? std::optional(json::write(*counts)) : std::nullopt, error_code,
                 safe_to_eject));
  // The job is finished by now, so it takes one of the newest places itself.
  return prune(db);
}

// The row is only marked here and goes later, once prune finds it old enough. An id without a row
// also answers false.
SqlResult<bool> discard(sqlite::Connection& db, JobId id) {
  const std::int64_t changed = TRY(db.execute(R"(
      UPDATE import_jobs SET state = 'discarded', stage = 'done', queue_position = NULL,
        plan = json_remove(plan, '$.report'), finished_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
      WHERE id = ?1 AND state NOT IN ('running', 'discarded'))",
                                              id));
  if (changed == 0) return false;
  TRY(prune(db));
  return true;
}

SqlResult<void> set_report(sqlite::Connection& db, JobId id, const StoredReport& report) {
  if (report.attention == 0) {
    return run(db, "UPDATE import_jobs SET plan = json_remove(plan, '$.report') WHERE id = ?1", id);
  }
  // The json() call stores the report as a nested object instead of a quoted string, which the
  // path '$.report.attention' in prune and interrupt_stale depends on.
  return run(db, "UPDATE import_jobs SET plan = json_set(plan, '$.report', json(?2)) WHERE id = ?1",
             id, json::write(report));
}

// Reads the whole plan, adds to it and writes it back, so another write to the plan in between
// would be lost.
SqlResult<void> record_shoots(sqlite::Connection& db, JobId id, const ShootsByKey& created) {
  if (created.empty()) return {};
  JobPlan plan = TRY(read_column<JobPlan>(
      TRY(db.one<std::string>("SELECT plan FROM import_jobs WHERE id = ?1", id))));
  // Shoots recorded earlier stay, and a key that is already there takes the new uid.
  for (const auto& [key, uid] : created) plan.shoots[key] = uid;
  return run(db, "UPDATE import_jobs SET plan = ?2 WHERE id = ?1", id, json::write(plan));
}

// A row goes only if every condition allows it. The times compare correctly as text because finish
// and discard write them in the same fixed format; a row without a finishing time is never
// deleted. Attention protects completed jobs and cancelled ones with work done, but not failed or
// discarded ones. For a job with files to copy, work done means copied files and duplicates: 9 to
// copy, none copied and 1 imported gives 0.
SqlResult<void> prune(sqlite::Connection& db) {
  // A cancelled job's report matters only if the job got some photos into the library. A job whose
  // temporary files are not all gone stays, or nothing would know their names to remove them.
  return run(db, R"(
      WITH finished AS (
        SELECT id, state, finished_at,
               COALESCE(plan ->> '$.report.attention', 0) AS attention,
               CASE WHEN COALESCE(counts ->> '$.copy_files', 0) > 0
               THEN COALESCE(counts ->> '$.copied', 0) + COALESCE(counts ->> '$.copy_duplicates', 0)
               ELSE COALESCE(counts ->> '$.imported', 0) + COALESCE(counts ->> '$.already_present', 0)
               END AS work_done
        FROM import_jobs WHERE state IN ('completed', 'cancelled', 'failed', 'discarded'))
      DELETE FROM import_jobs WHERE id IN (
        SELECT id FROM finished
        WHERE finished_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?1)
          AND NOT (attention > 0
                   AND (state = 'completed' OR (state = 'cancelled' AND work_done > 0)))
          AND id NOT IN (SELECT id FROM finished ORDER BY finished_at DESC, id DESC LIMIT ?2)
          AND NOT EXISTS (SELECT 1 FROM import_files f
                          WHERE f.job_id = finished.id AND f.temp_rel IS NOT NULL)
          AND NOT EXISTS (SELECT 1 FROM import_files f JOIN import_file_targets t ON t.file_id = f.id
                          WHERE f.job_id = finished.id AND t.temp_rel IS NOT NULL)))",
             keep_finished_for, keep_newest_finished);
}

// Cannot tell a live job from one left behind, so it must run before any job is started. Completed
// jobs are listed only if they need attention or their card may be ejected, and discarded ones not
// at all.
SqlResult<std::vector<StoredJob>> interrupt_stale(sqlite::Connection& db) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Paused jobs are marked too, while waiting ones keep their state and their place.
  TRY(db.execute(R"(
      UPDATE import_jobs SET state = 'interrupted', queue_position = NULL
      WHERE state IN ('running', 'paused'))"));
  // Comes before the listing, so that no job is answered whose row is then deleted.
  TRY(prune(db));

  std::vector<StoredJob> jobs;
  // A job that cannot be read stays in the table, and hides none of the others.
  const auto keep_readable = [&](SqlResult<JobRow>&& row) {
    // Brings both kinds of failure, a row that cannot be decoded and a job that cannot be read
    // from it, into one result.
    SqlResult<StoredJob> job = row ? read_job(std::move(*row)) : fail(std::move(row).error());
    if (job) {
      jobs.push_back(std::move(*job));
    } else {
      log_line("an import job that could not be read was left out: {}", job.error().message);
    }
  };
  // A row that cannot be stepped to ends the list, and what came before it stands.
  const SqlResult<void> listed = db.each_decoded<JobRow>(select_jobs(R"(
      WHERE state IN ('waiting', 'interrupted', 'cancelled', 'failed')
         OR (state = 'completed'
             AND (COALESCE(plan ->> '$.report.attention', 0) > 0 OR safe_to_eject = 1))
      ORDER BY CASE state WHEN 'waiting' THEN 0 WHEN 'interrupted' THEN 1 ELSE 2 END,
               queue_position, id)"),
                                                         keep_readable);
  if (!listed)
    log_line("import jobs listed up to a row that could not be read: {}", listed.error().message);
  // Commits even if the listing broke off, so the interrupted states are kept.
  TRY(transaction.commit());
  return jobs;
}

namespace {

// With `paused` set, paused copies count as well. Interrupted ones count in neither case.
SqlResult<bool> has_card_copy(sqlite::Connection& db, std::string_view volume_id, bool paused) {
  const auto copies = TRY(db.all<std::pair<std::string, std::string>>(R"(
      SELECT plan, source_identity FROM import_jobs
      WHERE (state IN ('waiting', 'running') OR (?1 AND state = 'paused')) AND mode = 'copy'
        AND source_identity IS NOT NULL)",
                                                                      paused));
  for (const auto& [plan, identity] : copies) {
    // An unreadable plan or identity fails the question here, rather than passing for a card that
    // is not in use.
    const std::optional<CopyPlanRecord> copy = TRY(read_column<JobPlan>(plan)).copy;
    const auto volume = TRY(read_column<JobSourceIdentity>(identity)).folder.volume;
    // A copy from a folder within the card reads from it as much as one of the whole card does.
    if (copy && volume && same_volume_id(*volume, volume_id)) return true;
  }
  return false;
}

}  // namespace

SqlResult<bool> has_active_card_job(sqlite::Connection& db, std::string_view volume_id) {
  return has_card_copy(db, volume_id, true);
}

namespace {

// An existing shoot is known from the choice itself, while a new one is found under the choice's
// key among those that record_shoots stored. With the key "a" and the shoots {"a": "v"} the answer
// is "v"; if the key is missing, there is none.
std::optional<std::string> single_shoot_of(const JobPlan& plan) {
  if (!std::holds_alternative<SingleShoot>(plan.grouping) || plan.choices.size() != 1) {
    return std::nullopt;
  }
  const PlanChoice& choice = plan.choices.front();
  if (const auto* existing = std::get_if<ExistingShoot>(&choice.shoot)) return existing->shoot_uid;
  const auto made = plan.shoots.find(choice.key);
  return made != plan.shoots.end() ? std::optional(made->second) : std::nullopt;
}

}  // namespace

SqlResult<std::optional<std::string>> last_card_shoot(sqlite::Connection& db,
                                                      std::string_view volume_id) {
  // The latest copy is the one with the highest id, so the order is that of creation and not of
  // finishing.
  const auto copies = TRY(db.all<std::pair<std::string, std::string>>(R"(
      SELECT plan, source_identity FROM import_jobs
      WHERE state = 'completed' AND mode = 'copy' AND source_identity IS NOT NULL
      ORDER BY id DESC)"));
  for (const auto& [plan, identity] : copies) {
    const JobPlan read = TRY(read_column<JobPlan>(plan));
    const auto volume = TRY(read_column<JobSourceIdentity>(identity)).folder.volume;
    // Only copies of the whole card count here, unlike in has_card_copy.
    if (!read.copy || !read.copy->card || !volume || !same_volume_id(*volume, volume_id)) continue;
    // The first match decides, even if it has no single shoot: older copies are not asked.
    return single_shoot_of(read);
  }
  return std::optional<std::string>();
}

SqlResult<bool> is_copying_from_card(sqlite::Connection& db, std::string_view volume_id) {
  return has_card_copy(db, volume_id, false);
}

}  // namespace vorlen::import::record
