#pragma once

#include "files/mounts.h"

namespace vorlen::testing {

// While this lives, opening anything at or below `folder` by its whole path does not return, as on
// a network drive that has stopped answering; with `Reach::every_call`, no call on anything there
// does, also through a folder that was opened before. The calls go on once it goes, so a thread
// that they held may outlive the test. One at a time, and not beside an `Interceptor`. The folder
// is a drive mounted of its own meanwhile, added to whatever mount table was set before, so that
// what lies beside it is on another drive.
class HangingDrive {
 public:
  enum class Reach { opened_by_whole_path, every_call };

  explicit HangingDrive(const Path& folder, Reach reach = Reach::opened_by_whole_path);
  HangingDrive(const HangingDrive&) = delete;
  HangingDrive& operator=(const HangingDrive&) = delete;
  ~HangingDrive();

  // Returns once some thread is stuck on the drive.
  void wait_for_victim() const;

 private:
  struct State;
  static State& shared_state();

  State& state_;
  std::function<files::MountTable()> mounts_before_;
};

}  // namespace vorlen::testing
