#pragma once

#include <string>
#include <vector>

#include "files/dir.h"

namespace vorlen::testing {

// A fresh folder, removed with all that is in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const Path& path() const { return path_; }
  Path operator/(const Path& relative) const { return path_ / relative; }

  // Opens a folder in here, making it if need be.
  files::Dir dir(const Path& relative = "") const;
  // Writes a file, with the folders above it, and answers its whole path.
  Path write(const Path& relative, ByteView contents) const;
  std::string read(const Path& relative) const;
  bool exists(const Path& relative) const;
  // The sorted paths of all that is below `relative` and no folder, as seen from there.
  std::vector<std::string> files(const Path& relative = "") const;

 private:
  Path path_;
};

}  // namespace vorlen::testing
