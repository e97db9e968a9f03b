/*
 * Turns failures of commands, jobs and uncaught exceptions into calls on one shared reporter. Jobs
 * run through `survive`, which catches, reports and goes on, while `uncaught` and `fatal_exit`
 * report and end the process.
 */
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
std::terminate_handler earlier_handler = nullptr;

std::string current_exception_text() {
  // With no exception in flight, as when `fatal_exit` is called outside a catch, a bare `throw`
  // would itself terminate.
  if (!std::current_exception()) return "terminated";
  try {
    throw;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Never waits: a panic may come while this thread, or one that waits for it, holds a lock.
void report_panic(bool fatal) {
  log_line("panic: {}", current_exception_text());
  std::shared_ptr<FailureReporter> reporter;
  // If the lock is taken, the panic is logged but not reported. The copy keeps the reporter alive
  // once the lock is released, before the call into it.
  if (const auto held = installed.try_lock()) reporter = **held;
  if (reporter) reporter->panicked(running_job, fatal);
}

[[noreturn]] void uncaught() {
  report_panic(true);
  // The handler that was there before still has its say; the standard one prints the exception
  // and aborts.
  if (earlier_handler != nullptr) earlier_handler();
  std::_Exit(fatal_status);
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
  const std::terminate_handler earlier = std::set_terminate(uncaught);
  // On a second call the previous handler is `uncaught` itself; storing it would make `uncaught`
  // call itself without end.
  if (earlier != uncaught) earlier_handler = earlier;
}

void fatal_exit() {
  report_panic(true);
  std::_Exit(fatal_status);
}

std::optional<JobKind> current_job() {
  return running_job;
}

bool survive(std::optional<JobKind> job, Task body) {
  // Declared outside the `try`, so the catch still reports this job before the outer one is
  // restored, which lets jobs nest on one thread.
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
