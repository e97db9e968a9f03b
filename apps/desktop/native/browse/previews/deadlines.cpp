/*
 * One thread loops over a locked multimap ordered by time, moving out the tasks that are due or
 * cancelled and running them. at() adds entries and wakes it; the destructor sets `ending`, so a
 * last pass takes whatever is left.
 */
#include "native/browse/previews/deadlines.h"

#include <algorithm>
#include <vector>

namespace vorlen::image_protocol {
namespace {

using std::chrono::steady_clock;

// How soon a raised token is seen.
constexpr auto cancel_slice = std::chrono::milliseconds(10);

}  // namespace

// `thread_` is declared last, so the lock and the condition exist before watch() uses them.
Deadlines::Deadlines() : thread_([this] { watch(); }) {}

Deadlines::~Deadlines() {
  // The lock lasts for this statement only; held through join(), it would block watch() forever.
  waiting_.lock()->ending = true;
  changed_.notify_all();
  thread_.join();
}

void Deadlines::at(Instant when, const CancellationToken& cancel, std::function<void()> task) {
  {
    const auto waiting = waiting_.lock();
    waiting->due.emplace(when, Due{cancel, std::move(task)});
    ++waiting->added;
  }
  changed_.notify_all();
}

void Deadlines::watch() {
  while (true) {
    std::vector<std::function<void()>> now_due;
    bool ending = false;
    {
      auto waiting = waiting_.lock();
      if (!waiting->ending) {
        const Instant now = steady_clock::now();
        // A raised token notifies nobody, hence the polling: due in 3 s sleeps 10 ms, due in 4 ms
        // sleeps 4, overdue 0.
        const Duration sleep = waiting->due.empty()
                                   ? Duration(std::chrono::hours(1))
                                   : std::clamp<Duration>(waiting->due.begin()->first - now,
                                                          Duration::zero(), cancel_slice);
        const std::uint64_t added = waiting->added;
        (void)waiting.wait_for(changed_, sleep,
                               [&] { return waiting->ending || waiting->added != added; });
      }
      ending = waiting->ending;
      const Instant now = steady_clock::now();
      std::erase_if(waiting->due, [&](auto& entry) {
        auto& [when, due] = entry;
        if (!ending && when > now && !due.cancel.is_cancelled()) return false;
        now_due.push_back(std::move(due.task));
        return true;
      });
    }
    // Run with the lock released, so at() is not held up meanwhile.
    for (const std::function<void()>& task : now_due) task();
    if (ending) return;
  }
}

}  // namespace vorlen::image_protocol
