#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "import/jobs/prepare.h"

namespace vorlen::import {

struct CataloguedFile {
  std::int64_t id = 0;
  std::string uid;
  std::string rel_path;
};

// Recognises a catalogued photo whose name changed only in case or Unicode composition, on a volume
// where both spellings open the same file. It remembers one folder at a time.
class RespelledRows {
 public:
  explicit RespelledRows(const PreparedImport& prepared) : prepared_(prepared) {}

  // The row that the file at `rel` used to have. No row is answered twice.
  SqlResult<std::optional<CataloguedFile>> same_file_row(sqlite::Connection& db,
                                                         std::string_view rel);

 private:
  SqlResult<void> load_folder_rows(sqlite::Connection& db, std::string_view folder);
  bool is_old_spelling(std::string_view old_rel, std::string_view rel);

  const PreparedImport& prepared_;
  std::optional<std::string> folder_;
  std::multimap<std::string, CataloguedFile> by_folded_name_;
  std::optional<IoResult<std::set<std::string, std::less<>>>> names_on_disk_;
};

}  // namespace vorlen::import
