/*
 * Moves a job from phase to phase, writing each durable step to the catalog before the record's
 * enter makes the event for the page. Counts and reports are built from what earlier runs kept
 * plus what this run gives. Steps under way ignore a failed write, while ends check it and fall
 * back to enter_unsaved. Problems noted from outside the run go through note_beside, and
 * keep_left_run saves a run straight to the catalog, without a JobRecord.
 */
#include "native/import/jobs/job_transitions.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/log.h"
#include "native/import/jobs/job_telemetry.h"
#include "native/import/jobs/stored_report.h"
#include "native/telemetry/capture.h"

namespace vorlen::import_ipc {
namespace {

namespace record = import::record;
using import::ImportPhase;
using record::JobState;
using sqlite::Connection;
namespace told = telemetry::jobs;
using telemetry::AttemptEndReason;

// Reads the counts as they stand, so a transition has to update them before it builds its phase.
phase::Counted counted(const JobRecord& job) {
  return {import::to_dto(job.counts)};
}

JobPhase working_phase(ImportPhase phase, const phase::Counted& counts) {
  switch (phase) {
    case ImportPhase::copying: return phase::Copying{counts};
    case ImportPhase::verifying: return phase::Verifying{counts};
    case ImportPhase::cataloguing: return phase::Cataloguing{counts};
    case ImportPhase::reconciling: return phase::Reconciling{counts};
    default: return phase::Scanning{counts};
  }
}

bool finish_record(const JobRecord& job, import::ImportEnv& env, JobState state,
                   const std::optional<std::string>& error_code = std::nullopt) {
  return persist(env, [&](Connection& db) {
    return record::finish(db, job.record_id, state, job.counts, error_code);
  });
}

// The end that the job reached, which its record does not say.
JobProgress enter_unsaved(JobRecord& job, import::ImportEnv& env) {
  // The failure shown is that of saving, whatever end the run itself reached, and telemetry is
  // told the same.
  const BoundaryError shown(ImportErrorCode::job_not_saved);
  observe_job(job, env, told::Failed{classify(shown)});
  return job.enter(phase::Failed{counted(job), BoundaryErrorDto::of(shown)});
}

}  // namespace

bool persist(import::ImportEnv& env, const RecordStep& step) {
  // The step has run by the time this returns, so callers may capture their locals by reference.
  const import::ImportResult<void> written = with_conn(env, step);
  if (!written) log_line("import job record not written: {}", written.error().message);
  return written.has_value();
}

JobProgress enter_queue(JobRecord& job, import::ImportEnv& env) {
  (void)persist(env, [&](Connection& db) { return record::enter_queue(db, job.record_id); });
  return job.enter(phase::Queued{format_rfc3339(env.clock().unix_millis())});
}

JobProgress enter_running(JobRecord& job, import::ImportEnv& env, const EarlierRuns& earlier) {
  (void)persist(env, [&](Connection& db) { return record::enter_running(db, job.record_id); });
  note_running(job, env);
  // The page goes on from the earlier total: with 40 files from earlier runs it starts at 40, not
  // at zero.
  job.counts = earlier.with(import::ImportCounts());
  job.report = earlier.report;
  job.beside = {};
  return job.enter(phase::Scanning{counted(job)});
}

// The problems are stored as they are found, so that neither a quit nor a crash loses them.
JobProgress enter_progress(JobRecord& job, import::ImportEnv& env, const EarlierRuns& earlier,
                           const import::ImportProgress& progress) {
  // The run's counts are totals so far, so they replace the last ones: with 40 from earlier runs,
  // reports of 10 and then 15 give 50 and then 55. Adding to job.counts would count the 10 twice.
  job.counts = earlier.with(progress.counts);
  // Only reconciling has a stage of its own here; copying, verifying and cataloguing are stored as
  // scanning.
  const auto stage = progress.phase == ImportPhase::reconciling ? record::JobStage::reconciling
                                                                : record::JobStage::scanning;
  (void)persist(env, [&](Connection& db) {
    return record::set_progress(db, job.record_id, stage, job.counts);
  });
  // Unlike the counts, the news holds only what was found since the last report, so it is added.
  add_news(job.report, progress.news);
  // News that needs no look stays in memory until the next write of the report, which spares a
  // write for each batch.
  if (progress.news.attention > 0) {
    (void)persist(env, [&](Connection& db) {
      return record::set_report(db, job.record_id, to_stored(job.report));
    });
  }
  return job.enter(working_phase(progress.phase, counted(job)));
}

JobProgress enter_outcome(JobRecord& job, import::ImportEnv& env, const EarlierRuns& earlier,
                          import::ImportSummary summary) {
  job.counts = earlier.with(summary.counts);
  // This drops the report gathered during the run and builds it anew from the summary, which knows
  // nothing of problems noted beside it. The next line puts those back, without repeating any that
  // the summary has too.
  job.report = earlier.with(summary.report);
  add_news(job.report, not_yet_reported(job.report, std::exchange(job.beside, {})));
  // The result is kept rather than acted on at once, since each end below needs it: an end whose
  // report was not stored is shown as not saved.
  const bool reported = persist(env, [&](Connection& db) {
    return record::set_report(db, job.record_id, to_stored(job.report));
  });

  if (const auto* reason = std::get_if<import::PauseReason>(&summary.outcome)) {
    const bool paused =
        persist(env, [&](Connection& db) { return record::pause(db, job.record_id, job.counts); });
    if (!paused || !reported) return enter_unsaved(job, env);
    // Telemetry hears of the pause only after the record holds it.
    observe_job(job, env, told::AttemptEnded{AttemptEndReason::paused_by_system});
    if (*reason == import::PauseReason::source_gone && job.counts.card) {
      telemetry::capture_host_if_enabled(telemetry::events::card_removed_during_import());
    }
    return job.enter(phase::Paused{counted(job), *reason});
  }
  if (std::holds_alternative<import::Cancelled>(summary.outcome)) {
    return reported ? enter_cancelled(job, env) : enter_unsaved(job, env);
  }

  if (!finish_record(job, env, JobState::completed) || !reported) return enter_unsaved(job, env);
  observe_job(job, env, told::Completed());
  return job.enter(
      completed_phase(job.counts, summary.shoots, summary.shoot_uid, job.report.attention));
}

JobProgress enter_cancelled(JobRecord& job, import::ImportEnv& env) {
  if (!finish_record(job, env, JobState::cancelled)) return enter_unsaved(job, env);
  observe_job(job, env, told::Cancelled());
  return job.enter(phase::Cancelled{counted(job)});
}

JobProgress enter_failed(JobRecord& job, import::ImportEnv& env, const import::ImportError& error) {
  // The core's code is stored, not its boundary form, because restored_phase makes the boundary
  // error from the code at the next launch.
  if (!finish_record(job, env, JobState::failed, error.code)) return enter_unsaved(job, env);
  const BoundaryError shown = to_boundary(error);
  observe_job(job, env, told::Failed{classify(shown)});
  return job.enter(phase::Failed{counted(job), BoundaryErrorDto::of(shown)});
}

JobProgress enter_interrupted(JobRecord& job, import::ImportEnv& env) {
  (void)persist(env, [&](Connection& db) {
    return record::set_state(db, job.record_id, JobState::interrupted);
  });
  // The phase changes whether or not the write succeeded.
  return leave_interrupted(job);
}

JobProgress leave_interrupted(JobRecord& job) {
  return job.enter(phase::Interrupted{counted(job)});
}

JobProgress enter_not_answering(JobRecord& job, UnansweredDrive drive,
                                std::optional<std::string> label) {
  return job.enter(phase::NotAnswering{counted(job), drive, std::move(label)});
}

std::optional<JobProgress> note_beside(JobRecord& job, import::ImportEnv& env,
                                       const import::ProblemReport& found, bool is_running) {
  const import::ProblemReport news = not_yet_reported(job.report, found);
  // Problems that the report already has cause neither a write nor an event.
  if (news.problems.empty()) return std::nullopt;
  add_news(job.report, news);
  // enter_outcome replaces the report at the end of the run, so without this copy the problems
  // would be lost then.
  if (is_running) add_news(job.beside, news);
  (void)persist(env, [&](Connection& db) {
    return record::set_report(db, job.record_id, to_stored(job.report));
  });
  // Of the phases, only Completed carries the attention count, so in any other there is nothing
  // new to tell.
  if (!job.is_completed()) return std::nullopt;
  // Changing a copy keeps the shoots and counts as they were: going from 2 to 3 problems alters
  // attention alone, and enter gives the event a new number.
  auto completed = std::get<phase::Completed>(job.phase);
  completed.attention = job.report.attention;
  return job.enter(std::move(completed));
}

// Works on the stored report, as there is no JobRecord to change. A job without a record counts as
// a success with nothing written, so nothing is logged for it.
void note_beside(import::ImportEnv& env, record::JobId id, const import::ProblemReport& news) {
  (void)persist(env, [&](Connection& db) -> SqlResult<void> {
    // A job that the user dismissed has been seen; its report stays gone.
    const std::optional<record::StoredJob> stored = TRY(record::load(db, id));
    if (!stored || stored->state == JobState::discarded) return {};
    import::ProblemReport report =
        from_stored(stored->plan.report.value_or(record::StoredReport()));
    const import::ProblemReport unknown = not_yet_reported(report, news);
    if (unknown.problems.empty()) return {};
    add_news(report, unknown);
    return record::set_report(db, id, to_stored(report));
  });
}

// What was noted beside a run that its library left, which only the job's record still holds: the
// photos whose first preview found a problem, after those of the earlier runs.
import::ProblemReport noted_beside(const record::StoredJob& stored, const EarlierRuns& earlier) {
  const auto is_beside = [](const import::ImportProblem& problem) {
    return import::is_noted_by_preview(problem.kind);
  };
  // Those of the earlier runs come first in the stored report, so skipping this many leaves the
  // ones of the left run. With 2 known and 5 stored, the last 3 are returned.
  auto known = std::ranges::count_if(earlier.report.problems, is_beside);
  import::ProblemReport beside;
  for (import::ImportProblem& problem :
       from_stored(stored.plan.report.value_or(record::StoredReport())).problems) {
    // Problems of other kinds are skipped before the count is touched, so that only matching ones
    // use it up.
    if (!is_beside(problem) || known-- > 0) continue;
    beside.problems.push_back(std::move(problem));
    // The report starts empty, so its count has to be kept in step by hand.
    ++beside.attention;
  }
  return beside;
}

void keep_left_run(import::ImportEnv& env, record::JobId id, const EarlierRuns& earlier,
                   const import::ImportSummary& summary) {
  const import::ImportCounts counts = earlier.with(summary.counts);
  (void)persist(env, [&](Connection& db) -> SqlResult<void> {
    // Taking the write lock before the load keeps another connection from changing the job between
    // the check of its state and the writes.
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    const std::optional<record::StoredJob> stored = TRY(record::load(db, id));
    // A record that is gone or no longer marked as running is left untouched.
    if (!stored || stored->state != JobState::running) return {};
    import::ProblemReport report = earlier.with(summary.report);
    // The noted problems are read from the old report before it is overwritten below, as nothing
    // else holds them any more.
    add_news(report, not_yet_reported(report, noted_beside(*stored, earlier)));
    // The state is not set here, so a job left this way is still stored as running and is restored
    // as interrupted.
    TRY(record::set_progress(db, id, record::JobStage::scanning, counts));
    TRY(record::set_report(db, id, to_stored(report)));
    // Counts and report take effect together; if either write fails, the commit is not reached.
    return transaction.commit();
  });
}

}  // namespace vorlen::import_ipc
