#pragma once

#include <optional>
#include <string>
#include <string_view>

// Paths beneath a folder handle: names joined by "/", and empty for the folder itself.
namespace vorlen::import {

std::string join_path(std::string_view folder, std::string_view name);

// What stands before and after the last "/".
std::string_view folder_of(std::string_view path);
std::string_view file_name_of(std::string_view path);

// What stands before and after a name's last ".". A name without one is all stem.
std::string_view stem_of(std::string_view name);
std::string_view extension_of(std::string_view name);

// `path` as seen from `folder`, if it is that folder or lies in it.
std::optional<std::string_view> path_below(std::string_view folder, std::string_view path);

// A folder as the interface names it, without needless slashes. Nothing if a component is ".",
// ".." or holds a zero byte.
std::optional<std::string> parse_relative(std::string_view text);

}  // namespace vorlen::import
