#pragma once

#include "base/sqlite/connection.h"
#include "files/name_rules.h"

namespace vorlen::catalog {

NAMED_ENUM(FileType, raw, developed, social);

struct NewImage {
  std::string_view uid;
  std::int64_t root_id = 0;
  std::string_view rel_path;
  std::string_view filename;
  FileType file_type = FileType::developed;
  std::optional<std::int64_t> capture_ts = {};
};

// Adds the row of an imported file and its full-text row, and answers the new id. `rules` are those
// of its volume, if known. When the root already has this file, under any spelling that the volume
// takes for the same, the error `is_constraint()`.
SqlResult<std::int64_t> insert_native_image(sqlite::Connection& db, const NewImage& image,
                                            std::optional<files::NameRules> rules);

}  // namespace vorlen::catalog
