#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/thread.h"

// How failures of commands and jobs get to whoever reports them. A panic is an exception that
// escapes a command or a job: it is caught there and reported, and the application runs on.
namespace vorlen {

NAMED_ENUM(JobKind, import, preview, tile, burst, handoff, cull_pass, updater, auth_relay,
           search_index, upgrade, migration, card_eject);

namespace reported {

// The id of a crash report.
using EventId = std::optional<std::string>;

class FailureReporter {
 public:
  virtual ~FailureReporter() = default;

  // Counts an ordinary failure.
  virtual void command_failed(std::string_view command, ErrorCode code) = 0;
  // Makes a crash report, if the user allows it.
  virtual EventId command_defect(std::string_view command, ErrorCode code) = 0;
  // `fatal` when the process is about to end.
  virtual void panicked(std::optional<JobKind> job, bool fatal) = 0;
};

// Without a reporter nothing is sent.
void install(std::shared_ptr<FailureReporter> reporter);
void uninstall();

// The dispatcher calls this for every command that fails. Only a defect can have an id.
EventId report_command_failure(std::string_view command, Failure failure);

// Makes an exception that nothing catches a reported crash, which then goes on to the handler that
// was installed before.
void install_panic_hook();
// Reports a crash and ends the process at once.
[[noreturn]] void fatal_exit();

// The job that this thread is running.
std::optional<JobKind> current_job();

// Runs `body` here, as a job of that kind. Answers false when it panicked.
bool survive(std::optional<JobKind> job, Task body);

// The same for a body with a result; the error is `ErrorCode::panic`.
template <class Body>
auto catch_panic(std::optional<JobKind> job, Body body) -> Result<decltype(body()), ErrorCode> {
  if constexpr (std::is_void_v<decltype(body())>) {
    if (survive(job, std::ref(body))) return {};
  } else {
    std::optional<decltype(body())> result;
    if (survive(job, [&] { result.emplace(body()); })) {
      return Result<decltype(body()), ErrorCode>(std::in_place, std::move(*result));
    }
  }
  return fail(ErrorCode::panic);
}

// Starts a thread whose panic becomes a report, not a dead application.
IoResult<Thread> spawn_reported(std::string_view name, std::optional<JobKind> job, Task body);
// The same for a thread that nobody waits for. It must own all it uses, the `App` aside.
IoResult<void> spawn_detached(std::string_view name, std::optional<JobKind> job, Task body);

}  // namespace reported
}  // namespace vorlen
