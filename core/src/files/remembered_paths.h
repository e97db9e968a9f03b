#pragma once

#include "files/descriptor.h"

namespace vorlen::files {

// Where certain paths led when their drives last answered, kept in a small file as a JSON array of
// [path, resolved path] pairs. Without a file, or with one that cannot be used, nothing is known.
class RememberedPaths {
 public:
  explicit RememberedPaths(std::optional<Path> file) : file_(std::move(file)) {}

  std::optional<Path> find(const Path& path) const;
  // Writes only when this is news.
  void remember(const Path& path, const Path& resolved) const;

 private:
  std::optional<Path> file_;
};

}  // namespace vorlen::files
