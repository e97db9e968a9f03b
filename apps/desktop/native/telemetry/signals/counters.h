#pragma once

#include "native/telemetry/standing.h"

namespace vorlen::telemetry {

// Failures come in bursts. This merges equal ones, and gives out six of them a minute, each with
// its count. It also rations the timings of the picture scheme.
class Counters {
 public:
  explicit Counters(const Clock& clock) : clock_(clock), timings_(clock, 6) { reset(); }

  // Takes an event that has `occurrences`.
  void record(EventInput event);
  bool admit_timing() { return timings_.admit(); }
  std::vector<EventInput> drain();
  void reset();

 private:
  struct Count {
    EventInput event;  // With no occurrences, so that equal failures compare equal.
    std::uint64_t occurrences;
  };
  struct State {
    Instant last_drain;
    std::vector<Count> counts;
  };

  const Clock& clock_;
  Budget timings_;
  Guarded<State> state_;
};

}  // namespace vorlen::telemetry
