#pragma once

#include <cstdint>

#include "testing/temp_dir.h"

namespace vorlen::testing {

// A disk of its own that is soon full: a memory file system of `bytes`, mounted on a fresh folder
// and taken down again. Mounting needs the privilege to, so a test asks `mounted` and skips
// without it.
//
//   SmallDisk disk;
//   if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs privileges";
//   make_a_library(disk.path() / "library");
//   disk.fill();
class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes = std::uint64_t{1} << 20);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  bool mounted() const { return mounted_; }
  const Path& path() const { return folder_.path(); }
  Path operator/(const Path& relative) const { return path() / relative; }

  // Writes a file until the disk takes no more.
  void fill() const;
  // Removes what `fill` wrote.
  void make_room() const;
  // Mounts it again so that nothing may change on it, as a drive that the system found faulty or
  // whose lock switch is on, or writable again. Answers whether it could.
  bool set_read_only(bool read_only) const;

 private:
  TempDir folder_;
  bool mounted_ = false;
};

}  // namespace vorlen::testing
