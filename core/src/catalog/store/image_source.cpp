/*
 * Finds where an image's original lies, from its row and its root's path, and refuses a stored
 * path that could lead outside the root. `locate` does the lookup and the check for the three
 * public functions, which differ in how much of the result they hand on. No matching row gives an
 * empty optional; an unsafe path gives an error.
 */
#include "catalog/store/image_source.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "files/dir.h"

namespace vorlen::catalog {
namespace {

// Only the part before the first dot counts, in any case: "con.txt" is reserved through "CON", and
// "com1.tar.gz" through "COM1", while "COM10" has five characters and passes.
bool is_reserved_device(std::string_view component) {
  const std::string stem = text::ascii_upper(component.substr(0, component.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// On Windows a colon can name a drive or a stream of a file, and trailing dots and spaces are
// dropped, so that "a.jpg." would open "a.jpg".
bool is_safe_on_windows(std::string_view component) {
  return !text::contains(component, ":") && !component.ends_with(' ') &&
         !component.ends_with('.') && !is_reserved_device(component);
}

using Location = ImageLocation;

Result<std::optional<Location>, QueryError> locate(sqlite::Connection& db, std::int64_t image_id) {
  auto location = TRY(db.optional<Location>(R"(
      SELECT i.uid, i.root_id, i.rel_path, i.set_aside, r.path
      FROM images i JOIN roots r ON r.id = i.root_id WHERE i.id = ?1)",
                                            image_id));
  if (!location) return location;
  std::string& path = location->source.relative_path;
  // The path of a photo set aside is neither checked nor handed on, so callers must look at
  // `set_aside` before using it.
  if (location->source.set_aside) {
    path.clear();
    return location;
  }
  auto safe = safe_relative_path(path, is_windows_style(location->root_path));
  if (!safe) return fail(QueryError(fmt::format("image {} has an unsafe relative path", image_id)));
  path = std::move(*safe);
  return location;
}

}  // namespace

// Judged by the root's text, not by the system this runs on: "C:/photos" and "\\server\share"
// count, "C:" alone does not.
bool is_windows_style(std::string_view root_path) {
  return root_path.starts_with("\\\\") ||
         (root_path.size() >= 3 && text::is_alpha(root_path[0]) && root_path[1] == ':' &&
          (root_path[2] == '/' || root_path[2] == '\\'));
}

std::optional<std::string> safe_relative_path(std::string_view stored, bool windows_style) {
  std::string path(stored);
  // Done before splitting, so that "\2024\a.jpg" becomes "2024/a.jpg" and both components are
  // checked. Under another root a backslash stays part of the name.
  if (windows_style) std::ranges::replace(path, '\\', '/');
  if (path.starts_with('/')) path.erase(0, 1);
  const bool safe = std::ranges::all_of(text::split(path, '/'), [&](std::string_view component) {
    return files::is_component(component) && (!windows_style || is_safe_on_windows(component));
  });
  return safe && !path.empty() ? std::optional(path) : std::nullopt;
}

Result<std::optional<ImageLocation>, QueryError> image_location(sqlite::Connection& db,
                                                                std::int64_t image_id) {
  return locate(db, image_id);
}

Result<std::optional<ImageSource>, QueryError> image_source(sqlite::Connection& db,
                                                            std::int64_t image_id) {
  const auto location = TRY(locate(db, image_id));
  return location ? std::optional(location->source) : std::nullopt;
}

Result<std::optional<Path>, QueryError> image_file_path(sqlite::Connection& db,
                                                        std::int64_t image_id) {
  const auto location = TRY(locate(db, image_id));
  // With its path cleared, a photo set aside would otherwise yield the root folder itself.
  if (!location || location->source.set_aside) return std::optional<Path>();
  return std::optional(Path(location->root_path) / location->source.relative_path);
}

}  // namespace vorlen::catalog
