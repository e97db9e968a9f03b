#include "files/bounded.h"

#include <future>
#include <semaphore>

namespace vorlen::files {
namespace {

constexpr std::ptrdiff_t max_outstanding = 8;
std::counting_semaphore<max_outstanding> slots(max_outstanding);

// One of the eight, given back once, by whoever holds it last.
class Slot {
 public:
  Slot() = default;
  Slot(Slot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() { give_back(); }

  void give_back() {
    if (std::exchange(held_, false)) slots.release();
  }

 private:
  bool held_ = true;
};

bool run_detached(std::string_view name, Duration limit, Task task) {
  std::promise<void> ended;
  const std::future<void> end = ended.get_future();
  IoResult<Thread> thread =
      Thread::spawn(name, [task = std::move(task), ended = std::move(ended)]() mutable {
        task();
        ended.set_value();
      });
  if (!thread) return false;
  thread->detach();
  return end.wait_for(limit) == std::future_status::ready;
}

}  // namespace

bool run_bounded(Duration limit, Task task) {
  if (!slots.try_acquire()) return false;
  // Given back before the answer is, so that a caller who has it may start the next look.
  return run_detached("bounded-look", limit, [task = std::move(task), slot = Slot()]() mutable {
    task();
    slot.give_back();
  });
}

bool run_with_deadline(Duration limit, Task task) {
  return run_detached("deadline", limit, std::move(task));
}

}  // namespace vorlen::files
