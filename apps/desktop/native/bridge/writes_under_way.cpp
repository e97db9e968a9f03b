/*
 * Counts writes under a mutex, so that `wait` can sleep until none is left or its patience runs
 * out, and answer which.
 */
#include "native/bridge/writes_under_way.h"

namespace vorlen::bridge {

bool WritesUnderWay::wait(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return landed_.wait_for(lock, patience, [&] { return under_way_ == 0; });
}

void WritesUnderWay::begin() {
  const std::scoped_lock lock(mutex_);
  ++under_way_;
}

void WritesUnderWay::end() {
  const std::scoped_lock lock(mutex_);
  if (--under_way_ == 0) landed_.notify_all();
}

}  // namespace vorlen::bridge
