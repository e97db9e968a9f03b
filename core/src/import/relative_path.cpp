/*
 * Joins, cuts and compares slash-separated relative paths. The cutting functions return views into
 * their argument, so the string behind it must outlive the result, while join_path and
 * parse_relative return strings of their own.
 */
#include "import/relative_path.h"

#include "base/text.h"
#include "files/dir.h"

namespace vorlen::import {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!folder.empty() && !name.empty()) path += '/';
  return path += name;
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "" : path.substr(0, slash);
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view stem_of(std::string_view name) {
  return name.substr(0, name.rfind('.'));
}

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : name.substr(dot + 1);
}

std::optional<std::string_view> path_below(std::string_view folder, std::string_view path) {
  if (folder.empty()) return path;
  // The prefix alone does not decide: with folder "a/b", the path "a/bc" passes here, and is
  // turned down below because the remaining "c" has no leading slash.
  if (!path.starts_with(folder)) return std::nullopt;
  path.remove_prefix(folder.size());
  if (path.empty()) return path;
  return path.starts_with('/') ? std::optional(path.substr(1)) : std::nullopt;
}

std::optional<std::string> parse_relative(std::string_view text) {
  std::string path;
  for (const std::string_view component : text::split(text, '/')) {
    // Leading, trailing and doubled slashes give empty components, so "/2024//" becomes "2024".
    if (component.empty()) continue;
    if (!files::is_component(component)) return std::nullopt;
    path = join_path(path, component);
  }
  return path;
}

}  // namespace vorlen::import
