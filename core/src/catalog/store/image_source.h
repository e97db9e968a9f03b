#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/connection.h"
#include "files/descriptor.h"

// Where a photo's original is. No stored path can lead out of its root.
namespace vorlen::catalog {

// A library converted from Windows still has such roots: "D:\Photos", or a network share.
bool is_windows_style(std::string_view root_path);

// A stored relative path with its components joined by "/", or nothing if it is unsafe. One leading
// separator is dropped. No file is touched.
std::optional<std::string> safe_relative_path(std::string_view stored, bool windows_style);

struct QueryError {
  std::string message;
  bool is_database = false;

  QueryError(const sqlite::Error& error)
      : message("sqlite error: " + error.message), is_database(true) {}
  explicit QueryError(std::string message) : message(std::move(message)) {}
};

struct ImageSource {
  std::string uid;
  std::int64_t root_id = 0;
  std::string relative_path;  // Empty for a photo set aside.
  // Another file took the photo's place at its path: no file is its original until it is located
  // again, so a reader treats it as a missing photo and reads nothing at any path for it.
  bool set_aside = false;
};

// A photo's source with the path of the folder that holds it, as the catalog has them.
struct ImageLocation {
  ImageSource source;
  std::string root_path;
};

// Nothing when no image has the id; an error when its stored path is unsafe.
Result<std::optional<ImageLocation>, QueryError> image_location(sqlite::Connection& db,
                                                                std::int64_t image_id);
// The same without the folder's path.
Result<std::optional<ImageSource>, QueryError> image_source(sqlite::Connection& db,
                                                            std::int64_t image_id);
// Nothing for a photo set aside, too.
Result<std::optional<Path>, QueryError> image_file_path(sqlite::Connection& db,
                                                        std::int64_t image_id);

}  // namespace vorlen::catalog
