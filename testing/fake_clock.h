/*
 * A clock for tests whose `now` and `unix_millis` both come from one atomic count of elapsed time,
 * so the two move together and one thread may advance it while another reads.
 */
#pragma once

#include <atomic>

#include "base/clock.h"

namespace vorlen::testing {

// Moves only when it is told to, or when someone sleeps on it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t unix_millis = 1'700'000'000'000) : start_millis_(unix_millis) {}

  void advance(Duration duration) const { elapsed_ += duration.count(); }

  Instant now() const override { return Instant(std::chrono::hours(1) + elapsed()); }
  std::int64_t unix_millis() const override {
    return start_millis_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count();
  }
  void sleep_for(Duration duration) const override { advance(duration); }

 private:
  Duration elapsed() const { return Duration(elapsed_.load()); }

  std::int64_t start_millis_;
  // Mutable because `sleep_for` is const and still has to move the time.
  mutable std::atomic<Duration::rep> elapsed_ = 0;
};

}  // namespace vorlen::testing
