#pragma once

#include <span>
#include <vector>

#include "base/sqlite/connection.h"
#include "files/dir.h"
#include "import/cataloguing/new_file.h"
#include "import/error.h"
#include "import/exif/same_photo.h"

namespace vorlen::import {

struct ExistingPhoto {
  std::string rel;
  std::string key;
  std::string uid;
};

// The row that the catalog holds at a candidate's path, and what it knows of its file.
struct RowAtPath {
  std::int64_t id = 0;
  std::optional<std::uint64_t> size;
  std::optional<std::string> quick_fp;
  std::optional<std::string> content_hash;
  // What the import found the file to say of itself.
  std::optional<std::int64_t> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
};

// Whether the file at a row's path is the file that the row was made for.
enum class FileMatch {
  same,        // Or the row records nothing that could tell it apart.
  edited,      // The same photo, which another program wrote into since.
  other,       // Another photo under the old name.
  unreadable,  // Can't be told now.
};

// What an edited file is now, for its row to take in.
struct EditedFile {
  std::uint64_t size = 0;
  std::string quick_fp;
  std::uint32_t width = 0;  // Of its picture now, which a crop changes; 0 when unknown.
  std::uint32_t height = 0;
};

struct FileJudgement {
  FileMatch match = FileMatch::same;
  std::optional<EditedFile> edited = {};  // For `edited`.
};

// A candidate's row, if it has one, and how its file compares.
struct JudgedRow {
  std::int64_t id = 0;
  FileMatch match = FileMatch::same;
  std::optional<EditedFile> edited = {};
};

// A batch's candidates, by whether the catalog has a row at their path that is theirs.
struct Slots {
  std::vector<Candidate> new_files;
  std::vector<ExistingPhoto> existing;
  std::uint64_t restored = 0;
  // Rows whose path another file took, set aside for good.
  std::uint64_t replaced = 0;
  // The photos whose files another program edited in place, taken in as they are now.
  std::vector<std::string> taken_in;
};

// One entry for each candidate, empty where no row holds its path.
SqlResult<std::vector<std::optional<RowAtPath>>> rows_at(sqlite::Connection& db,
                                                         std::int64_t root_id,
                                                         std::span<const Candidate> candidates);

// Compares the file below `folder`, which is `import_folder` of the root, with what the row
// recorded: the copy's hash where both have one, else its size and quick fingerprint. A file that
// differs is still the row's photo, edited in place, where it says that it was taken at the same
// moment and holds a picture of the same size, as the hand-off judges it.
FileJudgement match_file(const files::Dir& folder, std::string_view import_folder,
                         const Candidate& candidate, const RowAtPath& row);

// Under the writer, with `judged` from the files as `rows_at` found them. A row found again by
// its own file is marked present again, and counts as restored; one whose file was edited takes in
// its new size and fingerprint, keeping its decision and previews, which are made again once their
// original is found changed. A row whose path holds another photo is set aside: it keeps its
// decision and the previews of its own picture, is missing, and leaves the path to that file,
// which becomes a new, undecided photo. A row that
// changed meanwhile, or whose file could not be read, counts as there and is left as it is.
ImportResult<Slots> look_up_slots(sqlite::Connection& db, std::int64_t root_id,
                                  std::span<const Candidate> candidates,
                                  std::span<const std::optional<JudgedRow>> judged);

}  // namespace vorlen::import
