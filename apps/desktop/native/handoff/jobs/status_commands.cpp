#include "native/handoff/commands.h"
#include "native/handoff/jobs/job_table.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/telemetry/jobs.h"

namespace vorlen::handoff {
namespace {

using ledger::JobState;
using library::CatalogState;

constexpr std::string_view stopped_state = "stopped";
// No run of the job can begin here yet: a drive has still to end a call that a run gave up on,
// which keeps the job until it does, or a copy of this library runs the same job.
constexpr std::string_view waiting_for_last_call = "waiting_for_last_call";

struct HandoffJobProgressDto {
  std::string job_uid;
  std::string_view state;
  // Of the latest run in this process.
  json::Decimal logical_photos;
  json::Decimal physical_outputs;
  json::Decimal bytes_read;
  json::Decimal bytes_published;
  std::string_view stage;  // Empty before the writer's first report.
};
JSON_RECORD(HandoffJobProgressDto, job_uid, state, logical_photos, physical_outputs, bytes_read,
            bytes_published, stage);

JobResult<HandoffJobProgressDto> handoff_status(CatalogState& catalog, HandoffJobs& jobs,
                                                const HandoffJobRequest& request) {
  const auto writer = TRY(lock_catalog(catalog));
  // A run writes the ledger on a connection of its own, so it may end between the look at the
  // ledger and the look at the run: it counts as live if it was so before or after the ledger.
  const bool live_before = jobs.is_live(request.job_uid, writer.opening());
  // The ledger is the outcome, even while a run that has ended it winds down. A run sets it to
  // running before anything else, so it never shows the state of the run before.
  const ledger::JobRecord job = TRY(job_record(*writer, request.job_uid));
  const auto control = jobs.find(request.job_uid, writer.opening());
  const auto reported = control ? control->progress.copy() : std::nullopt;
  const WriterProgress progress = reported.value_or(WriterProgress());
  // Where no run of this process writes it, the ledger says "running" of a job that a quit or a
  // failure stopped before it could say otherwise.
  const bool live = live_before || jobs.is_live(request.job_uid, writer.opening());
  const bool stopped = job.state == JobState::running && !live;
  const bool held = !live && has_publisher(request.job_uid);
  return HandoffJobProgressDto{.job_uid = request.job_uid,
                               .state = stopped ? stopped_state : name_of(job.state),
                               .logical_photos = progress.logical_photos,
                               .physical_outputs = progress.physical_outputs,
                               .bytes_read = progress.bytes_read,
                               .bytes_published = progress.bytes_published,
                               .stage = held       ? waiting_for_last_call
                                        : reported ? name_of(progress.stage)
                                                   : ""};
}

// A job that the ledger has unfinished, so that the page can offer it whatever it remembers.
struct UnfinishedHandoffDto {
  std::string job_uid;
  std::string target;
  std::string_view state;  // As `handoff_status` has it.
  json::Decimal photos;
  std::string started_at;
};
JSON_RECORD(UnfinishedHandoffDto, job_uid, target, state, photos, started_at);

JobResult<std::vector<UnfinishedHandoffDto>> handoff_unfinished(CatalogState& catalog,
                                                                HandoffJobs& jobs) {
  const auto writer = TRY(lock_catalog(catalog));
  const std::vector<ledger::UnfinishedJob> listed =
      TRY(ledger::unfinished_jobs(*writer).map_error(job_fail(HandoffJobError::writer_failed)));
  std::vector<UnfinishedHandoffDto> unfinished;
  for (const ledger::UnfinishedJob& job : listed) {
    const bool stopped = job.state == JobState::running && !jobs.is_live(job.uid, writer.opening());
    unfinished.push_back({.job_uid = job.uid,
                          .target = job.target,
                          .state = stopped ? stopped_state : name_of(job.state),
                          .photos = job.photos,
                          .started_at = job.started_at});
  }
  return unfinished;
}

JobResult<void> handoff_cancel(App& app, CatalogState& catalog, HandoffJobs& jobs,
                               const HandoffJobRequest& request) {
  // Under the catalog lock, so that no run begins between the question and the ledger's change.
  // Only a run of the library that the call is of: another's, with the same job in a copy of this
  // ledger, is not this one's to cancel.
  const auto writer = TRY(lock_catalog(catalog));
  if (const auto control = jobs.find(request.job_uid, writer.opening());
      control && control->running) {
    control->cancel = true;
    return {};
  }
  const JobState state = TRY(job_record(*writer, request.job_uid)).state;
  if (state != JobState::planned && state != JobState::running && state != JobState::paused)
    return {};
  TRY(ledger::set_job_state(*writer, request.job_uid, JobState::cancelled, now(app))
          .map_error(job_fail(HandoffJobError::writer_failed)));
  telemetry::jobs::durable(*writer, telemetry::jobs::HandoffJob{request.job_uid},
                           telemetry::jobs::Cancelled{});
  return {};
}

}  // namespace

void add_status_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, handoff_status, "request");
  table.document("handoff_status",
                 "The job's state in the ledger, and the progress of its latest run here. A job "
                 "that the ledger has running, but that no run of this process writes, is "
                 "`stopped`: it can be resumed. Its stage is `waiting_for_last_call` while no run "
                 "of it can begin: a drive has still to end a call that a run gave up on, or a "
                 "copy of this library runs the same job.");
  COMMAND(table, sync, handoff_cancel, "request");
  COMMAND(table, sync, handoff_unfinished);
  table.document("handoff_unfinished",
                 "The jobs that the ledger has started and neither completed nor cancelled, the "
                 "oldest first, in the states of `handoff_status`.");
}

}  // namespace vorlen::handoff
