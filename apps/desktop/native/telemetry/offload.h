#pragma once

#include <atomic>

#include "base/scope_exit.h"
#include "base/worker_pool.h"

namespace vorlen::telemetry {

// Takes work off the caller's thread, with at most `limit` pieces handed over and not yet done: a
// report that would exceed it is dropped rather than queued, since a late one is worth little.
class Offload {
 public:
  Offload(std::string name, std::size_t limit) : limit_(limit), pool_(std::move(name), 2) {}

  // Answers false, and drops `task`, when `limit` pieces are already under way.
  bool submit(Task task) {
    std::size_t now = in_flight_.load();
    do {
      if (now >= limit_) return false;
    } while (!in_flight_.compare_exchange_weak(now, now + 1));
    const bool handed = pool_.submit([this, task = std::move(task)]() mutable {
      const ScopeExit done([this] { --in_flight_; });
      task();
    });
    if (!handed) --in_flight_;
    return handed;
  }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> in_flight_ = 0;
  WorkerPool pool_;  // Last, so that it finishes its tasks while the count is still there.
};

}  // namespace vorlen::telemetry
