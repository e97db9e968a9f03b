/*
 * Pairs each accepted job with a turn on the pool, but a turn takes the first job whose budget has
 * room, not the one it came with. A turn that finds no such job ends and is counted as owed, and
 * `finish` submits owed turns again when a job gives its place back.
 */
#include "native/browse/previews/generate_queue.h"

#include <algorithm>

namespace vorlen::image_protocol {

thread_local GenerateQueue::Running* GenerateQueue::running_here_ = nullptr;

bool GenerateQueue::submit(Job job) {
  {
    // Looked at under the lock that `drop_cancelled` takes, so that a job cancelled just before it
    // came is not left to wait for a thread.
    const auto waiting = waiting_.lock();
    if (!job.cancel.is_cancelled()) {
      // The lock is held until the job is pushed, so the new turn cannot look at the queue before
      // its job is there.
      if (waiting->jobs.size() >= capacity_ || !threads_.submit([this] { run_next(); })) {
        return false;
      }
      waiting->jobs.push_back(std::move(job));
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
    for (Job& job : std::exchange(waiting->jobs, {})) {
      (job.cancel.is_cancelled() ? dropped : waiting->jobs).push_back(std::move(job));
    }
  }
  // Run with the lock free, so that a job may itself call into the queue.
  for (Job& job : dropped) job.run();
}

void GenerateQueue::run_next() {
  Job job;
  {
    const auto waiting = waiting_.lock();
    // The job that this turn was for has been dropped.
    if (waiting->jobs.empty()) return;
    const auto next = std::ranges::find_if(waiting->jobs, [&](const Job& queued) {
      const auto running = waiting->running.find(queued.budget.get());
      return !queued.budget || running == waiting->running.end() || running->second < per_drive_;
    });
    if (next == waiting->jobs.end()) {
      ++waiting->owed;
      return;
    }
    job = std::move(*next);
    waiting->jobs.erase(next);
    if (job.budget) ++waiting->running[job.budget.get()];
  }
  Running here{this, job.budget.get()};
  running_here_ = &here;
  job.run();
  running_here_ = nullptr;
  // A kept turn is finished by the destructor of what `keep_turn` answered, so finishing it here
  // too would count it twice.
  if (!here.kept) finish(here.budget);
}

GenerateQueue::Turn GenerateQueue::keep_turn() {
  Running* here = running_here_;
  // A second call within the same run answers null, as the first already holds the turn.
  if (here == nullptr || here->kept) return nullptr;
  here->kept = true;
  struct Kept {
    GenerateQueue* queue;
    const void* budget;
    Kept(GenerateQueue* queue, const void* budget) : queue(queue), budget(budget) {}
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() { queue->finish(budget); }
  };
  return std::make_shared<const Kept>(here->queue, here->budget);
}

void GenerateQueue::finish(const void* budget) {
  std::size_t turns = 0;
  {
    const auto waiting = waiting_.lock();
    if (budget != nullptr && --waiting->running.at(budget) == 0) waiting->running.erase(budget);
    // No more turns than jobs: with 3 owed and 1 job waiting, one is submitted and the other two
    // are forgotten.
    turns = std::min(std::exchange(waiting->owed, 0), waiting->jobs.size());
  }
  for (; turns > 0; --turns) {
    // A turn that the pool refuses is owed again, for a later `finish` to retry.
    if (!threads_.submit([this] { run_next(); })) ++waiting_.lock()->owed;
  }
}

}  // namespace vorlen::image_protocol
