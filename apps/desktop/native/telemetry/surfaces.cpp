/*
 * Turns what happens to services, library opening and the tile worker into events for the
 * installed telemetry state, and drops them silently when there is none. emit looks that state up
 * anew for each event, whereas a WorkerScope keeps the Reporter it got when it was made.
 */
#include "native/telemetry/surfaces.h"

#include <sys/wait.h>

#include <set>

#include "base/guarded.h"

namespace vorlen::telemetry::surfaces {
namespace {

// Shared by the whole process and only ever added to, so a kind counts as started from then on.
Guarded<std::set<ServiceKind>> started_services;

ExitClass exit_class_of(const WorkerExit& exit) {
  // Tested first, so a worker that timed out is reported as such even if its wait status shows a
  // signal.
  if (exit.timed_out) return ExitClass::timeout;
  if (WIFSIGNALED(exit.wait_status)) return ExitClass::signal;
  return exit.wait_status == 0 ? ExitClass::ok : ExitClass::nonzero;
}

std::optional<worker_diag::ExitCode> exit_code_of(int status) {
  // The exit status has a meaning only after a normal exit, so a death by signal gives no code. A
  // status without a name of its own becomes other.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return std::nullopt;
  return from_name<worker_diag::ExitCode>(std::to_string(WEXITSTATUS(status)))
      .value_or(worker_diag::ExitCode::other);
}

}  // namespace

Reporter Reporter::current() {
  Reporter reporter;
  if (const auto state = installed_state()) reporter.sink_ = state->reporter();
  return reporter;
}

void Reporter::operator()(EventInput event) const {
  if (sink_) sink_(std::move(event));
}

void emit(EventInput event) {
  Reporter::current()(std::move(event));
}

void library_open_failed(std::string_view open_failure, Failure failure, LibraryOpenSite site,
                         LibraryOpenSubreason subreason) {
  const auto state = installed_state();
  if (!state || failure.error_class == ErrorClass::defect) return;
  state->library_open_failed({open_failure, failure.code, site, subreason});
}

void ServiceScope::started() const {
  // insert says true only for a kind not yet in the set. The lock ends with this statement, before
  // the event is sent.
  const bool is_first = started_services.lock()->insert(kind_).second;
  emit(is_first ? events::service_started(kind_) : events::service_restarted(kind_));
}

void ServiceScope::failed(Failure failure) const {
  emit(events::service_failed(1, failure.error_class, kind_, failure.code));
}

void WorkerScope::exited(const WorkerExit& exit) const {
  const int status = exit.wait_status;
  // Diagnostic details are passed on only for a nonzero wait status; a clean exit reports them as
  // absent.
  const auto unless_clean = [&](auto value) {
    return status != 0 ? std::optional(value) : std::nullopt;
  };
  const worker_diag::Diagnostic& said = exit.diagnostic;
  reporter_(events::worker_exited(
      exit_code_of(status), unless_clean(said.reason), unless_clean(said.step),
      unless_clean(said.kind), status != 0 ? said.os : std::nullopt,
      status != 0 ? exit.processed_raw : std::nullopt, 1, !exit.restart_outcome,
      exit_class_of(exit),
      WIFSIGNALED(status) ? std::optional<std::uint32_t>(WTERMSIG(status)) : std::nullopt,
      std::nullopt, TaskKind::tile_generate, duration_bucket(system_clock().now() - started_),
      exit.restart_outcome));
}

}  // namespace vorlen::telemetry::surfaces
