#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "base/cancellation.h"
#include "base/worker_pool.h"

namespace vorlen::tile_protocol {

struct ColdJob {
  std::int64_t image_id = 0;
  bool prefetch = false;  // Nobody is looking at this photo yet.
  CancellationToken cancel;
  Task run;  // Runs even when cancelled, so that it can say so.
};

// Runs the jobs that build pyramids, one at a time. What the user asks for goes first, and cancels
// the prefetching of other photos, waiting or running.
class ColdQueue {
 public:
  static constexpr std::size_t capacity = 32;

  // Answers false, and drops the job, when the queue is full. The jobs that it displaces run on
  // this thread.
  [[nodiscard]] bool submit(ColdJob job);

 private:
  struct State {
    std::deque<ColdJob> waiting;
    std::optional<ColdJob> current;

    std::vector<ColdJob> make_way_for(std::int64_t image_id);
  };

  bool enqueue(State& state, ColdJob job);
  void run_next();

  Guarded<State> state_;
  WorkerPool thread_{"vrn-tile-cold", 1};
};

}  // namespace vorlen::tile_protocol
