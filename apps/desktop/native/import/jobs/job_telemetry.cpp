/*
 * Tells telemetry how an import starts, waits and runs. note_admitted sets the attempt's reason
 * and its start time on the record, and note_running later reads both to time the wait, so they
 * must be called in that order. run_timed then wraps the run itself and hands its result on
 * unchanged.
 */
#include "native/import/jobs/job_telemetry.h"

#include "native/telemetry/jobs.h"
#include "native/telemetry/performance.h"

namespace vorlen::import_ipc {

using telemetry::AttemptReason;
using telemetry::TaskKind;
using telemetry::TelemetryOutcome;

void observe_job(const JobRecord& job, import::ImportEnv& env,
                 const telemetry::jobs::Transition& transition) {
  if (job.kind != import::ImportJobKind::import) return;
  env.with_catalog([&](sqlite::Connection& db) {
    telemetry::jobs::durable(db, telemetry::jobs::ImportJob{job.record_id}, transition);
  });
}

void note_admitted(JobRecord& job, import::ImportEnv& env) {
  // Interrupted also counts as stopped, so it has to be tested first, or a recovery would pass for
  // a plain resume.
  if (std::holds_alternative<phase::Interrupted>(job.phase)) {
    job.attempt = AttemptReason::restart_recovery;
  } else if (job.is_stopped()) {
    job.attempt = AttemptReason::resume;
  }
  job.admitted = env.clock().now();
  observe_job(job, env, telemetry::jobs::Started());
}

void note_running(const JobRecord& job, import::ImportEnv& env) {
  const TaskKind delay =
      job.attempt == AttemptReason::first ? TaskKind::job_wait : TaskKind::job_resume;
  // A job admitted at 10 s whose turn comes at 14 s reports a delay of 4 s.
  telemetry::jobs::timing(JobKind::import, delay, env.clock().now() - job.admitted);
  observe_job(job, env, telemetry::jobs::AttemptStarted{job.attempt});
}

import::ImportResult<import::ImportSummary> run_timed(const Runnable& job,
                                                      import::ProgressSink progress) {
  telemetry::performance::start_import_thumbnail(job.job_id);
  telemetry::performance::Scope scope(TaskKind::import);
  auto summary = job.start.run(*job.host.env, job.start.prepared, job.cancel, std::move(progress));
  // After an error there is no summary to take a count from, so finish is not called.
  if (summary) {
    // A paused run is told as cancelled here, as only two outcomes are distinguished.
    const bool completed = std::holds_alternative<import::Completed>(summary->outcome);
    scope.finish(completed ? TelemetryOutcome::completed : TelemetryOutcome::cancelled,
                 static_cast<std::int64_t>(summary->counts.files_seen));
  }
  return summary;
}

}  // namespace vorlen::import_ipc
