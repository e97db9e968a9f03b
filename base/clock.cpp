#include "base/clock.h"

#include <thread>

namespace vorlen {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  std::int64_t unix_millis() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  }

  void sleep_for(Duration duration) const override { std::this_thread::sleep_for(duration); }
};

}  // namespace

const Clock& system_clock() {
  // Never destroyed, since a detached thread may still be waiting on it while the program exits.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

}  // namespace vorlen
