#pragma once

#include <string>
#include <vector>

#include "catalog/edits/selection.h"

// What removing and trashing share: the photos of a selection, and deleting their rows.
namespace vorlen::catalog {

struct FileRow {
  ImageId id = 0;
  std::string uid;
  std::string root_path;
  std::string rel_path;
  // What was recorded of the file and its root's volume, where anything was.
  std::optional<std::uint64_t> file_size = {};
  std::optional<std::string> quick_fp = {};
  std::optional<std::string> volume_uuid = {};
  // No file is its original: whatever stands at its old place is another photo's.
  bool set_aside = false;
  std::string filename = {};
};

struct PhotoRows {
  ImageId owner_id = 0;
  std::vector<FileRow> files;  // By id.
};

// The logical photos of a selection, by owner. Refused in an upgraded library, and if any of them
// is in a shoot that syncs.
Edited<std::vector<PhotoRows>> removable_photos(sqlite::Connection& db, ImageIds selection);

// Every file of the photos, in their order.
std::vector<ImageRef> files_of(std::span<const PhotoRows> photos);

// Refuses every library but an ordinary one, since version 1.3 cannot follow a removal.
Edited<void> check_removal_allowed(sqlite::Connection& db);
Edited<void> refuse_synced_files(sqlite::Connection& db, std::span<const ImageRef> files);

// Deletes the rows and all that hangs on them. The originals are not touched.
SqlResult<void> delete_files_in(sqlite::Connection& db, std::span<const ImageRef> files);
SqlResult<void> delete_search_rows_in(sqlite::Connection& db, std::span<const ImageRef> files);

}  // namespace vorlen::catalog
