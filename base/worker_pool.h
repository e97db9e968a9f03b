#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/thread.h"

namespace vorlen {

struct WorkerPoolOptions {
  bool numbered = false;  // Threads are named "<name>-0", "<name>-1" and so on.
  // Told, with no lock held, of each thread that could not start.
  std::function<void()> on_unstarted = nullptr;
};

// Runs tasks in arrival order on up to `max_threads` threads, each started when it is first needed.
// The destructor lets the waiting tasks finish.
class WorkerPool {
 public:
  static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

  using Options = WorkerPoolOptions;

  WorkerPool(std::string name, std::size_t max_threads, std::size_t max_waiting = unbounded,
             Options options = {});
  ~WorkerPool();

  // Answers false, and drops the task, when the queue is full or no thread can be had.
  [[nodiscard]] bool submit(Task task);
  // The same, and false at once when another thread is using the queue.
  [[nodiscard]] bool try_submit(Task task);

 private:
  struct State {
    std::deque<Task> waiting;
    std::vector<Thread> threads;
    std::size_t idle = 0;
    bool closing = false;
  };

  // Queues `task` under the lock; `unstarted` tells whether a thread that was needed failed to
  // start.
  bool queue(State& state, Task& task, bool& unstarted);
  // Tells the owner of a thread that failed to start, once the lock is free again.
  bool reported(bool queued, bool unstarted) const;
  void work();
  Task next_task();

  const std::string name_;
  const std::size_t max_threads_;
  const std::size_t max_waiting_;
  const Options options_;
  Guarded<State> state_;
  std::condition_variable changed_;
};

}  // namespace vorlen
