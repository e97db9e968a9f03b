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

  // A drive that answers until `hang` is called, `hanging` false, is mounted all the same from the
  // start, as a drive is before it stops answering.
  explicit HangingDrive(const Path& folder, Reach reach = Reach::opened_by_whole_path,
                        bool hanging = true);
  HangingDrive(const HangingDrive&) = delete;
  HangingDrive& operator=(const HangingDrive&) = delete;
  ~HangingDrive();

  // Returns once some thread is stuck on the drive.
  void wait_for_victim() const;
  // Stops answering, or answers again; it stays mounted until this goes.
  void hang();
  void answer();

 private:
  struct State;
  static State& shared_state();

  State& state_;
  Path folder_;
  Reach reach_;
  std::function<files::MountTable()> mounts_before_;
};

}  // namespace vorlen::testing
