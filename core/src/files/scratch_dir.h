#pragma once

#include "files/dir.h"

namespace vorlen::files {

// A new hidden folder that only this user can enter. It is removed with its owner, provided that it
// is empty and still the same folder.
class ScratchDir {
 public:
  // Its name is `prefix` followed by a random one.
  static IoResult<ScratchDir> make(const Dir& parent, std::string_view prefix);

  ScratchDir(ScratchDir&& other) noexcept = default;
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir() { remove(); }

  const Dir& dir() const { return dir_; }
  // Removes it now, and answers whether that worked. It is tried only once.
  bool remove();

 private:
  ScratchDir(Dir parent, Dir dir, std::string name)
      : parent_(std::move(parent)), dir_(std::move(dir)), name_(std::move(name)) {}

  Dir parent_;
  Dir dir_;
  std::string name_;
};

}  // namespace vorlen::files
