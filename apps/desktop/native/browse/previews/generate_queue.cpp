#include "native/browse/previews/generate_queue.h"

namespace vorlen::image_protocol {

bool GenerateQueue::submit(Job job) {
  {
    // Looked at under the lock that `drop_cancelled` takes, so that a job cancelled just before it
    // came is not left to wait for a thread.
    const auto waiting = waiting_.lock();
    if (!job.cancel.is_cancelled()) {
      if (waiting->size() >= capacity_ || !threads_.submit([this] { run_next(); })) return false;
      waiting->push_back(std::move(job));
      return true;
    }
  }
  job.run();
  return true;
}

void GenerateQueue::drop_cancelled() {
  std::deque<Job> dropped;
  {
    const auto waiting = waiting_.lock();
    for (Job& job : std::exchange(*waiting, {})) {
      (job.cancel.is_cancelled() ? dropped : *waiting).push_back(std::move(job));
    }
  }
  for (Job& job : dropped) job.run();
}

void GenerateQueue::run_next() {
  Task run;
  {
    const auto waiting = waiting_.lock();
    if (waiting->empty()) return;  // The job that this turn was for has been dropped.
    run = std::move(waiting->front().run);
    waiting->pop_front();
  }
  run();
}

}  // namespace vorlen::image_protocol
