#pragma once

#include "base/guarded.h"
#include "native/telemetry/telemetry_state.h"

namespace vorlen::telemetry {

// What the list of shoots last found out about the open library, in buckets. Reports use this
// instead of counting for themselves.
class PopulationCache {
 public:
  struct Observation {
    std::uint64_t revision = 0;  // Of the catalog, when it was counted.
    LibraryHealth health;
  };
  struct Population {
    std::uint64_t generation = 0;  // Grows with every library that is opened.
    std::optional<Observation> observed;
  };

  Population current() const { return population_.copy(); }

  void library_changed() {
    const auto population = population_.lock();
    *population = {.generation = population->generation + 1};
  }

  // Keeps what was counted, unless another library has been opened since `generation` was read.
  void library_observed(std::uint64_t generation, const Observation& observation) {
    if (const auto population = population_.lock(); population->generation == generation) {
      population->observed = observation;
    }
    if (const auto state = installed_state()) state->library_observed();
  }

 private:
  Guarded<Population> population_;
};

}  // namespace vorlen::telemetry
