#include "base/worker_pool.h"

namespace vorlen {

WorkerPool::WorkerPool(std::string name, std::size_t max_threads, std::size_t max_waiting)
    : name_(std::move(name)), max_threads_(max_threads), max_waiting_(max_waiting) {}

WorkerPool::~WorkerPool() {
  std::vector<Thread> threads;  // Joined once the lock is free again.
  const auto state = state_.lock();
  state->closing = true;
  threads.swap(state->threads);
  changed_.notify_all();
}

bool WorkerPool::submit(Task task) {
  return submit(*state_.lock(), std::move(task));
}

bool WorkerPool::try_submit(Task task) {
  const auto state = state_.try_lock();
  return state && submit(**state, std::move(task));
}

bool WorkerPool::submit(State& state, Task task) {
  if (state.closing || state.waiting.size() >= max_waiting_) return false;
  if (state.idle <= state.waiting.size() && state.threads.size() < max_threads_) {
    IoResult<Thread> thread = Thread::spawn(name_, [this] { work(); });
    if (thread) state.threads.push_back(std::move(*thread));
  }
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
  if (state->waiting.empty()) return nullptr;
  Task task = std::move(state->waiting.front());
  state->waiting.pop_front();
  return task;
}

}  // namespace vorlen
