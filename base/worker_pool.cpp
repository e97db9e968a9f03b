/*
 * Runs queued tasks on threads that start on demand, up to max_threads_, and stay until the pool
 * is destroyed. Each thread loops in work and takes the oldest task through next_task. The lock on
 * state_ guards all shared data.
 */
#include "base/worker_pool.h"

namespace vorlen {

WorkerPool::WorkerPool(std::string name, std::size_t max_threads, std::size_t max_waiting,
                       Options options)
    : name_(std::move(name)),
      max_threads_(max_threads),
      max_waiting_(max_waiting),
      options_(std::move(options)) {}

WorkerPool::~WorkerPool() {
  // Declared before the lock and so destroyed after it; the threads need that lock to finish.
  std::vector<Thread> threads;  // Joined once the lock is free again.
  const auto state = state_.lock();
  state->closing = true;
  threads.swap(state->threads);
  changed_.notify_all();
}

bool WorkerPool::submit(Task task) {
  bool unstarted = false;
  // The temporary lock ends with this statement, so on_unstarted is called without it.
  const bool queued = queue(*state_.lock(), task, unstarted);
  return reported(queued, unstarted);
}

bool WorkerPool::try_submit(Task task) {
  bool unstarted = false;
  bool queued = false;
  if (auto state = state_.try_lock()) queued = queue(**state, task, unstarted);
  return reported(queued, unstarted);
}

bool WorkerPool::reported(bool queued, bool unstarted) const {
  if (unstarted && options_.on_unstarted) options_.on_unstarted();
  return queued;
}

bool WorkerPool::queue(State& state, Task& task, bool& unstarted) {
  if (state.closing || state.waiting.size() >= max_waiting_) return false;
  // Waiting tasks already claim idle threads: with one of each, a new task needs another thread.
  if (state.idle <= state.waiting.size() && state.threads.size() < max_threads_) {
    const std::string name =
        options_.numbered ? name_ + "-" + std::to_string(state.threads.size()) : name_;
    IoResult<Thread> thread = Thread::spawn(name, [this] { work(); });
    if (thread) state.threads.push_back(std::move(*thread));
    unstarted = !thread;
  }
  // A failed start matters only when no thread is left to run the task.
  if (state.threads.empty()) return false;
  state.waiting.push_back(std::move(task));
  changed_.notify_one();
  return true;
}

void WorkerPool::work() {
  while (Task task = next_task()) task();
}

Task WorkerPool::next_task() {
  auto state = state_.lock();
  ++state->idle;
  state.wait(changed_, [&] { return state->closing || !state->waiting.empty(); });
  --state->idle;
  // Empty only when closing, so queued tasks still run first. The null task ends work.
  if (state->waiting.empty()) return nullptr;
  Task task = std::move(state->waiting.front());
  state->waiting.pop_front();
  return task;
}

}  // namespace vorlen
