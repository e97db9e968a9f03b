#pragma once

#include "files/descriptor.h"

namespace vorlen::files {

// Where certain paths led when their drives last answered, kept in a small file as a JSON array of
// [path, resolved path] pairs. The file is read once a run and then known from memory, which also
// keeps what could not be written. Without a file nothing is known.
class RememberedPaths {
 public:
  explicit RememberedPaths(std::optional<Path> file) : file_(std::move(file)) {}

  std::optional<Path> find(const Path& path) const;
  // Writes only when this is news, and not while a pair that JSON cannot hold is known.
  void remember(const Path& path, const Path& resolved) const;
  // What to tell the user when the file is there but could not be read, naming it: what it held
  // serves nobody this run, and it is not written over.
  std::optional<std::string> unreadable() const;

 private:
  std::optional<Path> file_;
};

}  // namespace vorlen::files
