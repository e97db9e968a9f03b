#include "native/bridge/reporting.h"

#include <cstdlib>
#include <exception>

#include "base/guarded.h"
#include "base/log.h"
#include "base/scope_exit.h"

namespace vorlen::reported {
namespace {

constexpr int fatal_status = 101;

Guarded<std::shared_ptr<FailureReporter>> installed;
thread_local std::optional<JobKind> running_job;

std::string current_exception_text() {
  if (!std::current_exception()) return "terminated";
  try {
    throw;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown exception";
  }
}

void report_panic(bool fatal) {
  log_line("panic: {}", current_exception_text());
  if (const auto reporter = installed.copy()) reporter->panicked(running_job, fatal);
}

}  // namespace

void install(std::shared_ptr<FailureReporter> reporter) {
  installed.exchange(std::move(reporter));
}

void uninstall() {
  installed.exchange(nullptr);
}

EventId report_command_failure(std::string_view command, Failure failure) {
  const auto reporter = installed.copy();
  if (!reporter) return std::nullopt;
  if (failure.error_class == ErrorClass::defect)
    return reporter->command_defect(command, failure.code);
  reporter->command_failed(command, failure.code);
  return std::nullopt;
}

void install_panic_hook() {
  std::set_terminate(fatal_exit);
}

void fatal_exit() {
  report_panic(true);
  std::_Exit(fatal_status);
}

std::optional<JobKind> current_job() {
  return running_job;
}

bool survive(std::optional<JobKind> job, Task body) {
  const ScopeExit restore([outer = std::exchange(running_job, job)] { running_job = outer; });
  try {
    body();
    return true;
  } catch (...) {
    report_panic(false);
    return false;
  }
}

IoResult<Thread> spawn_reported(std::string_view name, std::optional<JobKind> job, Task body) {
  return Thread::spawn(name,
                       [job, body = std::move(body)]() mutable { survive(job, std::move(body)); });
}

IoResult<void> spawn_detached(std::string_view name, std::optional<JobKind> job, Task body) {
  TRY(spawn_reported(name, job, std::move(body))).detach();
  return {};
}

}  // namespace vorlen::reported
