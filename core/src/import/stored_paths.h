#pragma once

#include <string>
#include <string_view>

namespace vorlen::import {

// The values of `images.rel_path` from `low` up to, and without, `high`.
struct PathRange {
  std::string low;
  std::string high;
};

// How the photos of one root are named in the catalog: the root's stored path followed by
// `rel_path` is the whole path, so `rel_path` brings the separator when the root lacks one.
class StoredPaths {
 public:
  explicit StoredPaths(std::string_view root_path);

  // The `rel_path` of a path beneath the root.
  std::string stored_rel(std::string_view path) const;
  // Exactly what lies under `folder`, at any depth. Both ends are given, so an index can use both.
  PathRange range_for(std::string_view folder) const;

 private:
  bool root_lacks_separator_;
};

// The path beneath the root that a `rel_path` stands for.
std::string_view beneath_root(std::string_view stored_rel);

}  // namespace vorlen::import
