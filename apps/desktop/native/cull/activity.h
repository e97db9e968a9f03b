#pragma once

#include <memory>

#include "base/clock.h"
#include "base/guarded.h"
#include "preview/scheduler/culling_activity.h"

namespace vorlen::cull {

// Keeps the flag that background work gives way to raised for as long as the user is culling.
class CullActivity {
 public:
  static constexpr std::chrono::seconds idle_window{4};

  CullActivity(preview::CullingActivity flag, const Clock& clock)
      : timer_(std::make_shared<Timer>(flag, clock)) {}

  // Raises the flag until `idle_window` after the last ping.
  void ping() const;
  void stop() const;

 private:
  struct Timer {
    struct State {
      std::optional<Instant> deadline;
      bool running = false;  // There is never more than one thread.
    };

    Timer(preview::CullingActivity flag, const Clock& clock) : flag(flag), clock(clock) {}
    void run();

    preview::CullingActivity flag;
    const Clock& clock;
    Guarded<State> state;
  };

  std::shared_ptr<Timer> timer_;
};

}  // namespace vorlen::cull
