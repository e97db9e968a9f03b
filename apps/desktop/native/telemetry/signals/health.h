#pragma once

#include "native/telemetry/standing.h"
#include "native/telemetry/telemetry_state.h"

namespace vorlen::telemetry {

// Watches how the library and the previews are faring, and says so when that is news.
class Health {
 public:
  Health(const Standing& standing, Sink send) : standing_(standing), send_(std::move(send)) {}

  void record_cache_lookup(bool hit);
  // Reports the library's facts if they are current and have changed.
  void library_observed();
  // One pass of the sampler. `since_boot` goes on while the computer sleeps.
  void tick(Duration since_boot);
  void reset() { signals_.exchange({}); }

 private:
  // A stretch of time in which a backlog stays high.
  struct Episode {
    std::optional<Instant> since;
    bool reported = false;

    // Answers true once, when it has lasted long enough to report.
    bool is_due(std::int64_t count, Instant now);
  };
  struct Clocks {
    Duration since_boot;
    std::chrono::milliseconds wall;
  };
  struct Signals {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::optional<Duration> cache_reported_at;
    std::uint64_t tracked_library = 0;
    Episode previews;
    Episode index;
    std::optional<Clocks> last_clock;
    std::optional<std::pair<std::uint64_t, LibraryHealth>> last_library_health;
  };

  void check_backlog();
  void check_clock(Duration since_boot);
  void report_cache(Duration since_boot);

  const Standing& standing_;
  Sink send_;
  Guarded<Signals> signals_;
};

}  // namespace vorlen::telemetry
