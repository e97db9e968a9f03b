#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vorlen::testing {

// A drive that can be pulled while files on it are open, and plugged in again: an ext4 image on a
// loop device, mounted on a fresh folder. Pulling shuts its file system down, so that every call
// on it fails with an I/O error, as on a drive that went away. Plugging it back in mounts the same
// image from a new loop device at the same place, so that what was open on it stays dead while new
// opens work, as after a drive comes back. It takes root, loop devices and mkfs.ext4, so a test
// asks `mounted` and skips without them.
//
//   PluggableDrive drive;
//   if (!drive.mounted()) GTEST_SKIP() << "skipped: " << drive.why_not();
//   drive.pull();
//   drive.plug_back();
class PluggableDrive {
 public:
  PluggableDrive();
  PluggableDrive(const PluggableDrive&) = delete;
  PluggableDrive& operator=(const PluggableDrive&) = delete;
  ~PluggableDrive();

  bool mounted() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const Path& path() const { return root_; }
  Path operator/(const Path& relative) const { return root_ / relative; }

  // Both answer whether they could; a failure is a fault of the machine, not of the test.
  bool pull() const;
  bool plug_back();
  // Mounts another, empty drive at the same place, as when a drive of the same name is put in.
  bool plug_in_another();

 private:
  bool attach_and_mount();

  TempDir folder_;
  Path image_;
  int images_ = 1;
  Path root_;
  std::vector<std::string> devices_;
  std::string why_not_;
};

}  // namespace vorlen::testing
