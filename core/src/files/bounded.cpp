#include "files/bounded.h"

#include <future>
#include <semaphore>

namespace vorlen::files {

bool run_bounded(Duration limit, Task task) {
  constexpr std::ptrdiff_t max_outstanding = 8;
  static std::counting_semaphore<max_outstanding> slots(max_outstanding);
  if (!slots.try_acquire()) return false;

  std::promise<void> ended;
  const std::future<void> end = ended.get_future();
  IoResult<Thread> thread =
      Thread::spawn("bounded-look", [task = std::move(task), ended = std::move(ended)]() mutable {
        task();
        slots.release();
        ended.set_value();
      });
  if (!thread) {
    slots.release();
    return false;
  }
  thread->detach();
  return end.wait_for(limit) == std::future_status::ready;
}

}  // namespace vorlen::files
