#pragma once

#include <chrono>
#include <cstdint>

namespace vorlen {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// The time as the code sees it. Whatever waits or expires takes a clock, so that its test need not.
class Clock {
 public:
  virtual ~Clock() = default;

  // Never goes back; for measuring and for deadlines.
  virtual Instant now() const = 0;
  // The calendar time, which the user can set.
  virtual std::int64_t unix_millis() const = 0;
  virtual void sleep_for(Duration duration) const = 0;

  std::int64_t unix_seconds() const { return unix_millis() / 1000; }
};

const Clock& system_clock();

}  // namespace vorlen
