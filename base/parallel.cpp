/*
 * Shares out indexes through one atomic counter, so that a thread whose calls are short simply
 * takes more of them.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "base/guarded.h"
#include "base/thread.h"

namespace vorlen {

void parallel_for(std::size_t count, std::size_t max_threads,
                  const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  Guarded<std::exception_ptr> defect;
  const auto take_turns = [&] {
    try {
      for (std::size_t index = next++; index < count; index = next++) work(index);
    } catch (...) {
      // Puts the counter past the last index, so that each thread stops after the call it is in.
      next = count;
      *defect.lock() = std::current_exception();
    }
  };

  std::vector<Thread> helpers;
  // The caller counts as one: 3 indexes and 8 allowed threads start 2 helpers.
  while (helpers.size() + 1 < std::min(count, max_threads)) {
    IoResult<Thread> helper = Thread::spawn("parallel", take_turns);
    if (!helper) break;  // Fewer threads do the same work.
    helpers.push_back(std::move(*helper));
  }
  take_turns();
  helpers.clear();

  if (const std::exception_ptr thrown = defect.copy()) std::rethrow_exception(thrown);
}

}  // namespace vorlen
