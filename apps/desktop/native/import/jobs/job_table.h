#pragma once

#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "import/copy/plan.h"
#include "import/jobs/execute.h"
#include "native/import/jobs/core_errors.h"
#include "native/import/jobs/earlier_runs.h"
#include "native/import/jobs/job_progress.h"
#include "native/telemetry/vocabulary/names.h"

namespace vorlen::import_ipc {

// Both run with no lock of the job table held.
struct JobHooks {
  std::function<void(const JobProgress&)> progress;
  std::function<void()> finished;  // After a run, however it ended.
};

// What a job runs in. The environment is bound to the library that the job belongs to.
struct JobHost {
  std::shared_ptr<import::ImportEnv> env;
  JobHooks hooks;
};

using JobRunner = std::function<import::ImportResult<import::ImportSummary>(
    import::ImportEnv&, const import::PreparedImport&, const CancellationToken&,
    import::ProgressSink)>;

// Takes back what a preparation added, and answers false if it has to be tried again later.
using Undo = std::function<bool()>;

// The folders that a job reads and writes.
struct JobReach {
  Path source;       // A copy's card; empty for an import in place, whose source is its folder.
  Path destination;  // A copy's, which is the job's root; empty for an import in place.
  std::optional<Path> backup = {};
  // Where a copy's thread is now; none for a job that only reads its source.
  std::shared_ptr<const import::copy::Whereabouts> whereabouts = {};
};

// A registered import, ready to run.
struct PreparedStart {
  import::PreparedImport prepared;
  Undo undo = {};
  JobRunner run = import::execute;
  JobReach reach = {};
};

// Whether what lies in `folder` reaches the drive that holds `on_drive`: its own drive, or one
// mounted below it. Drives are known by their devices, and neither folder is asked.
bool reaches_drive(const Path& folder, const Path& on_drive);

// A job that waits or runs, with all that its thread needs.
struct Runnable {
  std::string job_id;
  JobHost host;
  PreparedStart start;
  CancellationToken cancel = {};
  EarlierRuns earlier = {};
  // Set once its run has ended, however it did.
  CancellationToken ended = {};

  import::record::JobId record_id() const { return start.prepared.job.value(); }
  Path source() const;
  // The folder whose drive the job's thread is waiting for, if it has stopped answering.
  Path waiting_at() const;
  // The drive that it waits for, as its source, destination or backup.
  UnansweredDrive drive_waited_for() const;
  // Whether it reads or writes anything on the drive that holds `folder`.
  bool reaches(const Path& folder) const;
};

// What is remembered of a job, from its start until it is discarded or trimmed.
struct JobRecord {
  std::string id;
  std::string label;
  import::record::JobId record_id = 0;
  import::ImportJobKind kind = import::ImportJobKind::import;
  std::uint64_t seq = 0;
  JobPhase phase = {};
  import::ImportCounts counts = {};
  import::ProblemReport report = {};
  // Noted by others while it runs, such as photos of which no preview could be made.
  import::ProblemReport beside = {};
  // Of the latest start or resume.
  telemetry::AttemptReason attempt = telemetry::AttemptReason::first;
  Instant admitted = {};
  // Ejects of its card under way, whose answers are yet to be noted.
  std::uint32_t ejects = 0;
  // Whether this run has watched its card since the copy: one of an earlier run has not.
  bool card_watched = true;
  // What a read of its card found before the watch saw the card back, told once it does.
  std::optional<json::Decimal> card_read_early;

  // A job of an earlier run. One that was waiting does not start by itself.
  static JobRecord restored(std::string id, const import::record::StoredJob& stored);

  // Moves on and answers the event that says so.
  JobProgress enter(JobPhase next);
  JobProgress snapshot() const { return {id, kind, seq, phase}; }

  // Neither waiting nor running.
  bool is_stopped() const;
  bool is_completed() const { return std::holds_alternative<phase::Completed>(phase); }
  // Over, however it ended; a paused job is not.
  bool is_finished() const;
  // A copy that completed with files left out can be tried again as well.
  bool is_resumable() const;
  // Whether the list of jobs shows it, which it does not for one that simply went well.
  bool is_worth_showing() const;
};

struct JobTable {
  using Job = std::shared_ptr<const Runnable>;
  static constexpr std::size_t max_waiting = 8;
  static constexpr std::size_t max_finished = 8;

  std::list<JobRecord> records;  // Oldest first.
  Job running;
  // When the running job last told how far it got, and when a cancel of it was asked.
  Instant running_heard = {};
  std::optional<Instant> cancel_asked;
  // Jobs whose drive stopped answering while they ran: the source, or where a copy writes. Their
  // threads go on until it answers or is pulled, but only the jobs that reach that drive wait.
  std::vector<Job> unanswered;
  std::deque<Job> waiting;
  bool restored = false;

  JobRecord* find(std::string_view job_id);
  bool is_full() const { return running && waiting.size() >= max_waiting; }
  // Whether a job has stopped answering on a drive that `job` reaches, which `job` must then wait
  // for.
  bool is_held(const Runnable& job) const;
  // The running job, or one that stopped answering, of this id.
  Job working(std::string_view job_id) const;
  // Drops the oldest of the jobs that are over for good.
  void trim();
};

phase::Completed completed_phase(const import::ImportCounts& counts,
                                 const import::ShootsByKey& shoots,
                                 std::optional<std::string> shoot_uid, std::uint64_t attention);

}  // namespace vorlen::import_ipc
