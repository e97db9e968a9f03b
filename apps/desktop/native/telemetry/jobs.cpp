/*
 * Passes each change in a job's life to the installed telemetry state, and does nothing while none
 * is installed. Jobs with a row go through the database on every call, whereas a `JobScope` asks
 * for a recorder once and sends all its steps to it.
 */
#include "native/telemetry/jobs.h"

#include "native/telemetry/capture.h"
#include "native/telemetry/performance.h"

namespace vorlen::telemetry::jobs {

void durable(sqlite::Connection& db, const DurableJob& job, const Transition& transition) {
  if (const auto state = installed_state()) state->job_changed(db, job, transition);
}

void walk(sqlite::Connection& db, const Transition& transition) {
  if (const auto state = installed_state()) state->all_jobs_changed(db, transition);
}

void end_for_quit(sqlite::Connection& db) {
  walk(db, AttemptEnded{AttemptEndReason::app_quit});
}

void timing(JobKind job, TaskKind task, Duration elapsed) {
  capture_host_if_enabled(
      events::task_timing({.task_kind = task,
                           .job_kind = job,
                           .outcome = TelemetryOutcome::completed,
                           .count_bucket = CountBucket::one,
                           .duration_ms = performance::capped_millis(elapsed)}));
}

JobScope::JobScope(JobKind kind) {
  // Without a state `record_` stays empty, and `step` then ignores whatever it is given.
  if (const auto state = installed_state()) record_ = state->begin_job(kind);
  step(Started());
  step(AttemptStarted{AttemptReason::first});
}

JobScope::~JobScope() {
  step(AttemptEnded{AttemptEndReason::app_quit});
}

void JobScope::finish(std::optional<Failure> failure) {
  step(failure ? Transition(Failed{*failure}) : Completed());
  // Dropping the recorder keeps the destructor from adding an end by quit to a job that has
  // already ended.
  record_ = nullptr;
}

void JobScope::step(const Transition& transition) const {
  if (record_) record_(transition);
}

}  // namespace vorlen::telemetry::jobs
