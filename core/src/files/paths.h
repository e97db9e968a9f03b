#pragma once

#include <optional>

#include "files/descriptor.h"

// Comparing whole paths by their components. Nothing here touches the disk.
namespace vorlen::files {

// What is left of `path` below `folder`: empty for the folder itself, nothing if it lies elsewhere.
std::optional<Path> relative_below(const Path& path, const Path& folder);

// Whether `path` is `folder` or lies below it.
inline bool is_within(const Path& path, const Path& folder) {
  return relative_below(path, folder).has_value();
}

// Whether they are the same or one holds the other.
inline bool paths_overlap(const Path& a, const Path& b) {
  return is_within(a, b) || is_within(b, a);
}

}  // namespace vorlen::files
