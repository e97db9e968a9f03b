#pragma once

#include "native/telemetry/telemetry_state.h"

// Reports on what the interface never sees: the picture scheme, start-up, background services and
// the tile worker.
namespace vorlen::telemetry::surfaces {

// Takes events on behalf of the identity that was current when it was made, so that work which
// outlasts a sign-in is not reported under the next one.
class Reporter {
 public:
  static Reporter current();

  void operator()(EventInput event) const;

 private:
  Sink sink_;
};

void emit(EventInput event);

void library_open_failed(std::string_view open_failure, Failure failure, LibraryOpenSite site,
                         LibraryOpenSubreason subreason);

class ServiceScope {
 public:
  constexpr explicit ServiceScope(ServiceKind kind) : kind_(kind) {}

  // Every start of a kind after its first in this process is a restart.
  void started() const;
  void failed(Failure failure) const;

 private:
  ServiceKind kind_;
};

// How a run of the tile worker ended.
struct WorkerExit {
  int wait_status = 0;
  bool timed_out = false;
  // What happens next; nothing when the end was expected.
  std::optional<RestartOutcome> restart_outcome;
  worker_diag::Diagnostic diagnostic;
  std::optional<bool> processed_raw;
};

// Made when the worker process has been started.
class WorkerScope {
 public:
  void exited(const WorkerExit& exit) const;

 private:
  Reporter reporter_ = Reporter::current();
  Instant started_ = system_clock().now();
};

}  // namespace vorlen::telemetry::surfaces
