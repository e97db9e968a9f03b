#pragma once

#include "base/sqlite/connection.h"
#include "files/mounts.h"
#include "import/counts.h"
#include "import/jobs/plan.h"
#include "import/sources/job_identity.h"

// The rows of `import_jobs`, by which an import outlives a crash or a quit.
namespace vorlen::import::record {

NAMED_ENUM(JobState, waiting, running, paused, completed, cancelled, failed, interrupted,
           discarded);
NAMED_ENUM(JobStage, planned, scanning, reconciling, done);
NAMED_ENUM(JobMode, in_place, copy);

using JobId = std::int64_t;

struct NewJob {
  std::string label;  // A shoot's or a folder's name, never a path.
  JobPlan plan;
  std::string app_version;
  JobSourceIdentity identity;
  std::int64_t root_id = 0;  // Where the photos are catalogued.
  std::string subfolder = {};
  std::optional<std::string> source_locator = {};  // Makes it a copy job.
};

struct StoredJob {
  JobId id = 0;
  std::string uid;
  JobState state = JobState::waiting;
  std::string label;
  JobMode mode = JobMode::in_place;
  std::optional<std::int64_t> root_id;  // Nothing once the root has been removed.
  std::string subfolder;
  JobPlan plan;
  ImportCounts counts;  // All zero if they cannot be read.
  std::optional<std::string> error_code;
  std::optional<JobSourceIdentity> source_identity;
  std::optional<std::string> source_locator;
};

// The job starts out waiting, with no place in the queue.
SqlResult<JobId> insert_job(sqlite::Connection& db, const NewJob& job);
SqlResult<std::optional<StoredJob>> load(sqlite::Connection& db, JobId id);
SqlResult<void> delete_job(sqlite::Connection& db, JobId id);

// Puts the job at the end of the queue.
SqlResult<void> enter_queue(sqlite::Connection& db, JobId id);
SqlResult<void> enter_running(sqlite::Connection& db, JobId id);
SqlResult<void> set_state(sqlite::Connection& db, JobId id, JobState state);
// These two change only a job that is running.
SqlResult<void> set_progress(sqlite::Connection& db, JobId id, JobStage stage,
                             const ImportCounts& counts);
SqlResult<void> pause(sqlite::Connection& db, JobId id, const ImportCounts& counts);
// Without `counts` the stored ones stay. Records whether a card may now be ejected.
SqlResult<void> finish(sqlite::Connection& db, JobId id, JobState state,
                       const std::optional<ImportCounts>& counts = std::nullopt,
                       const std::optional<std::string>& error_code = std::nullopt);
// Answers false for a job that is running or was discarded before.
SqlResult<bool> discard(sqlite::Connection& db, JobId id);

// A report is kept only while something in it needs attention.
SqlResult<void> set_report(sqlite::Connection& db, JobId id, const StoredReport& report);
// Belongs in the transaction that created the shoots, so that a resume never creates one twice.
SqlResult<void> record_shoots(sqlite::Connection& db, JobId id, const ShootsByKey& created);

// Deletes finished jobs after 30 days, but for the last 20, those that need attention and those
// that still have temporary files recorded.
SqlResult<void> prune(sqlite::Connection& db);
// Marks what the last run left running as interrupted, and answers the jobs still worth showing:
// the waiting, then the interrupted, then the finished. Rows that cannot be read are left out.
SqlResult<std::vector<StoredJob>> interrupt_stale(sqlite::Connection& db);

// Whether an unfinished copy reads from the card with this volume id, of the whole card or of a
// folder within it.
SqlResult<bool> has_active_card_job(sqlite::Connection& db, std::string_view volume_id);
// The shoot that the latest completed copy of the card with this volume id brought its photos into,
// where that copy brought them all into one.
SqlResult<std::optional<std::string>> last_card_shoot(sqlite::Connection& db,
                                                      std::string_view volume_id);
// Whether such a copy waits or runs, rather than being paused only.
SqlResult<bool> is_copying_from_card(sqlite::Connection& db, std::string_view volume_id);
using files::same_volume_id;

}  // namespace vorlen::import::record
