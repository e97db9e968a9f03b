#pragma once

#include <functional>

#include "files/dir.h"

namespace vorlen::files {

// A new hidden folder that only this user can enter. It is removed with its owner, provided that it
// is empty and still the same folder.
class ScratchDir {
 public:
  // Its name is `prefix` followed by a random one.
  static IoResult<ScratchDir> make(const Dir& parent, std::string_view prefix);

  // Removes such folders that a crash left in `parent`, each with the files that `is_own` accepts.
  // One that holds anything else stays, which is an error; one that is in use is passed over.
  using IsOwn = std::function<bool(std::string_view name, FileId id)>;
  static IoResult<void> sweep(const Dir& parent, std::string_view prefix, const IsOwn& is_own,
                              std::size_t name_digits = 16);

  ScratchDir(ScratchDir&& other) noexcept = default;
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir() { remove(); }

  const Dir& dir() const { return dir_; }
  const Dir& parent() const { return parent_; }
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
