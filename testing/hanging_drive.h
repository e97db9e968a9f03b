#pragma once

#include "files/descriptor.h"

namespace vorlen::testing {

// While this lives, opening anything at or below `folder` by its whole path does not return, as on
// a network drive that has stopped answering. One at a time, and not beside an `Interceptor`.
class HangingDrive {
 public:
  explicit HangingDrive(const Path& folder);
  HangingDrive(const HangingDrive&) = delete;
  HangingDrive& operator=(const HangingDrive&) = delete;
  ~HangingDrive();

  // Returns once some thread is stuck on the drive.
  void wait_for_victim() const;

 private:
  struct State;
  static State& shared_state();

  State& state_;
};

}  // namespace vorlen::testing
