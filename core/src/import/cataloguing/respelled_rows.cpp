/*
 * Finds the row that a file had under another spelling of its name. The rows of one folder are
 * held by folded name, and a row with the same folded name is then checked against the disk before
 * it is answered. Asking folder by folder keeps this cheap, as a change of folder loads the rows
 * anew.
 */
#include "import/cataloguing/respelled_rows.h"

#include "base/unicode.h"
#include "import/relative_path.h"

namespace vorlen::import {
namespace {

constexpr std::size_t max_folder_rows = 50'000;

// Makes spellings comparable: "IMG_1.JPG" and "img_1.jpg" both become "img_1.jpg". A match is just
// a hint, which `is_old_spelling` has to confirm.
std::string fold(std::string_view name) {
  return unicode::lower(unicode::nfc(name));
}

IoResult<std::set<std::string, std::less<>>> list_names(const files::Dir& root,
                                                        std::string_view folder) {
  std::set<std::string, std::less<>> names;
  for (files::DirEntry& entry : TRY(TRY(root.open_dir(folder)).list())) {
    names.insert(std::move(entry.name));
  }
  return names;
}

}  // namespace

SqlResult<std::optional<CataloguedFile>> RespelledRows::same_file_row(sqlite::Connection& db,
                                                                      std::string_view rel) {
  const std::string_view folder = folder_of(beneath_root(rel));
  if (folder_ != folder) TRY(load_folder_rows(db, folder));

  for (auto [row, end] = by_folded_name_.equal_range(fold(file_name_of(rel))); row != end; ++row) {
    if (is_old_spelling(row->second.rel_path, rel)) {
      return std::optional(std::move(by_folded_name_.extract(row).mapped()));
    }
  }
  return std::optional<CataloguedFile>();
}

SqlResult<void> RespelledRows::load_folder_rows(sqlite::Connection& db, std::string_view folder) {
  const PathRange range = prepared_.paths().range_for(folder);
  // Takes the folder's own files without those of its subfolders. The limit is one above the
  // maximum, so 50,001 rows show that the folder is too large.
  std::vector<CataloguedFile> rows = TRY(db.all<CataloguedFile>(
      R"(
      SELECT id, uid, rel_path FROM images
      WHERE root_id = ?1 AND rel_path >= ?2 AND rel_path < ?3 AND origin = 'native'
        AND instr(substr(rel_path, length(?2) + 1), '/') = 0
      LIMIT ?4)",
      prepared_.root_id, range.low, range.high, max_folder_rows + 1));

  folder_ = folder;
  names_on_disk_.reset();
  by_folded_name_.clear();
  // The folder is already remembered with an empty map, so its files find no old row and the query
  // is not repeated for each.
  if (rows.size() > max_folder_rows) return {};
  for (CataloguedFile& row : rows) {
    std::string name = fold(file_name_of(row.rel_path));
    by_folded_name_.emplace(std::move(name), std::move(row));
  }
  return {};
}

// Two hard links are the same file too, so the old name must also be gone from the folder.
bool RespelledRows::is_old_spelling(std::string_view old_rel, std::string_view rel) {
  const files::Dir& root = *prepared_.root;
  const auto old_file = root.stat(beneath_root(old_rel));
  const auto new_file = root.stat(beneath_root(rel));
  if (old_rel == rel || !old_file || !new_file || old_file->id != new_file->id) return false;

  // Where both spellings open one file, `stat` answers for either, and just the listing shows
  // which name is stored. It is read once per loaded folder; a failed listing is kept too and
  // confirms nothing.
  if (!names_on_disk_) names_on_disk_ = list_names(root, *folder_);
  return names_on_disk_->has_value() && !(*names_on_disk_)->contains(file_name_of(old_rel));
}

}  // namespace vorlen::import
