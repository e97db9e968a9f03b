#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/edits/removal/photos.h"
#include "catalog/edits/selection.h"
#include "files/descriptor.h"

// Moving originals to the system's trash and their photos out of the catalog. It cannot be undone
// from here, and a file is never deleted in place of being trashed.
namespace vorlen::catalog {

NAMED_ENUM(TrashSupport, supported, unsupported, unknown);

struct Drive {
  std::string key;  // The same for all files on the drive.
  std::string name;
};

class TrashProbe {
 public:
  virtual ~TrashProbe() = default;
  virtual std::optional<Drive> drive(const Path& file) const = 0;
  virtual TrashSupport support(const Path& file) const = 0;
};

class TrashMover : public TrashProbe {
 public:
  virtual IoResult<void> move_to_trash(const Path& file) const = 0;
};

struct TrashDrivePreview {
  std::string name;
  TrashSupport support = TrashSupport::unknown;
  std::uint64_t photo_count = 0;
};

struct RemovalPreview {
  std::vector<TrashDrivePreview> trash_drives;
  std::uint64_t photo_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t recoverable_bytes = 0;
  std::uint64_t unavailable_photos = 0;  // With an original that cannot be found.
};

// Counts only; the disk is not looked at.
Edited<RemovalPreview> preview_remove(sqlite::Connection& db, ImageIds selection);
Edited<RemovalPreview> preview_trash(sqlite::Connection& db, ImageIds selection,
                                     const TrashProbe& trash);
// The same for photos read beforehand, by `removable_photos`, so that no connection is held while
// their files are looked at.
Edited<RemovalPreview> preview_trash(std::span<const PhotoRows> photos, const TrashProbe& trash);

struct TrashFileResult {
  ImageId file_id = 0;
  std::string name;
  bool moved_to_trash = false;
};

struct TrashPhotoResult {
  ImageId logical_id = 0;
  std::string name;
  std::vector<TrashFileResult> files;
  bool removed_from_catalog = false;  // Only when every file went.
  // A file at its place is not the one that was catalogued, so none of the photo's files moved.
  bool changed = false;
};

// A photo whose files went to the Trash but whose rows could not leave the catalog. The move stops
// there, since every later photo would fail the same way, and the photo leaves the catalog the
// next time the library opens.
struct TrashStop {
  std::size_t photo = 0;  // Its place in `photos`.
  sqlite::Error error;
};

struct TrashOutcome {
  std::vector<TrashPhotoResult> photos;
  std::vector<ImageRef> removed;
  std::uint64_t moved_bytes = 0;
  std::optional<TrashStop> stopped;
};

// Runs `step` on the catalog's writer and answers what it did; fails, without running it, if that
// catalog is no longer there.
using WriterStep = std::function<SqlResult<void>(sqlite::Connection&)>;
using TrashWriter = std::function<SqlResult<void>(const WriterStep& step)>;

// An error means that nothing was moved. After that each photo succeeds or fails by itself, until
// the catalog refuses to let one go. The selection is read through `db`, and each photo leaves the
// catalog through `writer` in a transaction of its own, so that no drive, however slow, holds the
// writer while files move. What is about to move is noted in the catalog first, so that a move
// that is cut off is finished by `finish_cut_off_trash`.
Edited<TrashOutcome> move_to_trash(sqlite::Connection& db, ImageIds selection,
                                   const TrashMover& trash, const TrashWriter& writer);

// For an opening library: each photo that a cut-off move noted, and all of whose files have gone
// from folders that are still there, leaves the catalog, and a photo with a file still in its
// folder stays; the notes of both go. A photo with a folder that is not there, or is not the folder
// that was noted, keeps its notes for a later opening. Answers how many left.
SqlResult<std::size_t> finish_cut_off_trash(sqlite::Connection& db);

}  // namespace vorlen::catalog
