/*
 * Waits on a promise that the detached task fulfils, so a late task keeps running; a thread that
 * cannot start answers false at once.
 */
#include "files/bounded.h"

#include <future>

namespace vorlen::files {

bool run_with_deadline(Duration limit, Task task) {
  std::promise<void> ended;
  const std::future<void> end = ended.get_future();
  IoResult<Thread> thread =
      Thread::spawn("deadline", [task = std::move(task), ended = std::move(ended)]() mutable {
        task();
        ended.set_value();
      });
  if (!thread) return false;
  thread->detach();
  return end.wait_for(limit) == std::future_status::ready;
}

}  // namespace vorlen::files
