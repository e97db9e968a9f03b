#include "native/handoff/jobs/launch.h"

#include "base/log.h"
#include "native/bridge/reporting.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/telemetry/jobs.h"
#include "native/telemetry/performance.h"

namespace vorlen::handoff {
namespace {

namespace steps = telemetry::jobs;
using ledger::JobState;
using telemetry::TargetKind;
using telemetry::TelemetryOutcome;

TargetKind target_kind(WriterTarget target) {
  if (target == WriterTarget::lightroom_xmp) return TargetKind::app;
  return target == WriterTarget::preset ? TargetKind::other : TargetKind::folder;
}

TelemetryOutcome outcome_of(JobState state, bool writer_succeeded) {
  if (state == JobState::paused || state == JobState::cancelled) return TelemetryOutcome::cancelled;
  return state == JobState::completed && writer_succeeded ? TelemetryOutcome::completed
                                                          : TelemetryOutcome::failed;
}

steps::Transition final_step(JobState state) {
  switch (state) {
    case JobState::paused:
      return steps::AttemptEnded{telemetry::AttemptEndReason::paused_by_system};
    case JobState::completed: return steps::Completed{};
    case JobState::cancelled: return steps::Cancelled{};
    default: return steps::Failed{Failure::expected(ErrorCode::io)};
  }
}

// One run, on its own thread. It reaches the ledger through `control->ledger` alone, which the
// library's leaving closes.
class Run {
 public:
  Run(const App& app, Launch job, std::shared_ptr<JobControl> control)
      : app_(app), job_(std::move(job)), control_(std::move(control)) {}

  void perform() {
    telemetry::performance::Scope scope(telemetry::TaskKind::handoff);
    scope.span.target_kind = target_kind(job_.manifest->target);
    record(steps::AttemptStarted{job_.reason});
    const auto ended = reported::catch_panic(JobKind::handoff, [this] { return write(); });
    const bool succeeded = ended && ended->has_value();
    const auto photos = std::ssize(job_.manifest->groups);

    // Closing the library ends the attempt on record, and the job stays as it is to be resumed.
    // Once the library has been left, its ledger is not this run's to write any more.
    const std::optional<JobState> ended_as = state();
    if (!ended_as || (control_->stop && *ended_as == JobState::running)) {
      scope.finish(TelemetryOutcome::cancelled, photos);
      return;
    }
    scope.finish(outcome_of(*ended_as, succeeded), photos);
    if (!ended || (!succeeded && !ended->error().is(WriterFault::active_publisher))) mark_failed();
    const std::optional<JobState> after = state();
    record(ended ? final_step(after.value_or(*ended_as))
                 : steps::Failed{Failure::defect(ErrorCode::panic)});
  }

  const std::string& uid() const { return job_.manifest->uid; }

 private:
  WriterResult<JobReport> write() {
    // After a give-up, what the run left publishing is recorded through its ledger once the last
    // call it gave up on has ended, which may be long after the run.
    const RunControl control{.request = [this] { return request(); },
                             .progress = [this](const WriterProgress& progress) { note(progress); },
                             .released = [control = control_] { control->ledger->close(); }};
    return run_job(control_->ledger, job_.destinations, job_.roots, *job_.manifest, now(app_),
                   control);
  }

  Request request() const {
    if (control_->cancel) return Request::cancel;
    return control_->stop ? Request::stop : Request::go_on;
  }

  void note(const WriterProgress& progress) {
    if (const auto began = std::exchange(job_.resume_began, std::nullopt)) {
      steps::timing(JobKind::handoff, telemetry::TaskKind::job_resume, app_.clock().now() - *began);
    }
    *control_->progress.lock() = progress;
  }

  // Nothing once the library has been left.
  std::optional<JobState> state() const {
    const auto job =
        control_->ledger->with([&](sqlite::Connection& db) { return ledger::get_job(db, uid()); });
    if (!job && job.error().kind == LedgerError::Kind::closed) return std::nullopt;
    return job ? job->state : JobState::failed;
  }

  // Where even this fails, the status still tells the truth: no run of this process writes the job.
  void mark_failed() {
    const auto marked = control_->ledger->with([&](sqlite::Connection& db) {
      return ledger::set_job_state(db, uid(), JobState::failed, now(app_), "writer_failed");
    });
    if (!marked) log_line("a failed hand-off is not marked failed: {}", marked.error().message);
  }

  void record(const steps::Transition& step) const {
    (void)control_->ledger->with([&](sqlite::Connection& db) -> LedgerResult<void> {
      steps::durable(db, steps::HandoffJob{uid()}, step);
      return {};
    });
  }

  const App& app_;
  Launch job_;
  std::shared_ptr<JobControl> control_;
};

}  // namespace

JobResult<void> launch(App& app, const library::Writer& writer, Launch job) {
  const JobFail failed = job_fail(HandoffJobError::writer_failed);
  auto ledger = std::make_shared<ledger::LedgerLink>(
      std::make_shared<catalog::CatalogConnection>(TRY(writer->open_worker().map_error(failed))));
  const auto control = app.state<HandoffJobs>().begin_run(job.manifest->uid, writer.opening(),
                                                          writer->lease()->closing(), ledger);
  if (!control) return fail(job_fail(HandoffJobError::no_catalog_open).as("library_left"));
  const steps::HandoffJob reported{job.manifest->uid};
  if (job.reason != telemetry::AttemptReason::first)
    steps::durable(*writer, reported, steps::Resumed{});
  steps::durable(*writer, reported, steps::Started{});

  // The roots of this library alone: once another is open, its folders are not this job's,
  // whatever their numbers.
  job.roots = app.state<library::CatalogState>().roots().bound_to_current();
  auto run = std::make_unique<Run>(app, std::move(job), control);
  auto spawned =
      reported::spawn_detached("handoff", JobKind::handoff, [run = std::move(run), control] {
        reported::survive(JobKind::handoff, [&] { run->perform(); });
        // A call that the run gave up on closes the ledger once it has ended and what the run
        // left publishing is settled; the library's leaving closes it before then.
        if (!has_publisher(run->uid())) control->ledger->close();
        control->running = false;
      });
  if (!spawned) control->running = false;
  return std::move(spawned).map_error(failed);
}

}  // namespace vorlen::handoff
