#pragma once

#include <algorithm>
#include <string_view>

#include "base/text.h"

// What the preview store and the tile store have in common on the disk.
namespace vorlen::preview {

// The stores' folders in the application's data folder.
constexpr std::string_view previews_folder = "previews";
constexpr std::string_view tiles_folder = "tiles";

// Each keeps its files in a folder named for the version of their format.
constexpr std::string_view current_version = "v4";

inline bool is_version_name(std::string_view name) {
  return name.starts_with('v') && text::is_decimal(name.substr(1));
}

// Whether a photo's uid, or another key, is safe to use as a file name.
inline bool is_valid_key(std::string_view key) {
  const auto is_safe = [](char c) { return text::is_alnum(c) || c == '-' || c == '_'; };
  return key.size() >= 2 && key.size() <= 128 && std::ranges::all_of(key, is_safe);
}

// The folder that holds a key's files, so that no folder holds them all.
inline std::string_view shard_of(std::string_view key) {
  return key.substr(0, 2);
}

}  // namespace vorlen::preview
