#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/clock.h"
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
// their files are looked at: through each drive of the photos within `limit`. The photos of a drive
// that does not answer by then are counted as those that cannot be reached; `trash` is kept by a
// look given up on for as long as it goes on.
Edited<RemovalPreview> preview_trash(std::span<const PhotoRows> photos,
                                     std::shared_ptr<const TrashProbe> trash, Duration limit);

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
  // Its drive did not answer within the move's limit. Where its files had begun to move, they may
  // still go, and its notes stay for that (`LateTrash`).
  bool not_answering = false;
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

// A photo whose move was given up on at its limit, once that move has ended after all.
struct LateTrash {
  PhotoRows photo;
  TrashPhotoResult result;  // What moved.
  bool all_moved = false;
};

// How a move waits on its drives. Every look at a drive and every move goes through that drive
// with `limit`: the looks at the photos of one drive at once, and the files of one photo at once.
struct TrashPace {
  Duration limit;
  // Once raised, no further photo begins; the one in hand still goes whole.
  CancellationToken leaving;
  // On the caller's thread: before a photo's first file moves, and once it has gone, out of the
  // catalog too, or stayed, or been given up on.
  std::function<void()> photo_begins = [] {};
  std::function<void()> photo_ends = [] {};
  // On the caller's thread, as a photo's move is given up on at its limit, before `late` can be
  // told of it.
  std::function<void(const PhotoRows&)> given_up = [](const PhotoRows&) {};
  // Given each photo whose move was given up on, once the move ends, on its drive's thread; it
  // must own all that it uses. Its notes stay until `settle_late_trash`.
  std::function<void(LateTrash)> late = [](LateTrash) {};
};

// An error means that nothing was moved. After that each photo succeeds or fails by itself, until
// the catalog refuses to let one go. Each photo leaves the catalog through `writer` in a
// transaction of its own, and no connection is held meanwhile, so that no drive, however slow,
// holds the catalog while files move. What is about to move is noted in the catalog first, so that
// a move that is cut off is finished by `finish_cut_off_trash`. `photos` were read beforehand by
// `removable_photos`; `trash` is kept by a move given up on for as long as it goes on.
Edited<TrashOutcome> move_to_trash(std::span<const PhotoRows> photos,
                                   std::shared_ptr<const TrashMover> trash,
                                   const TrashWriter& writer, const TrashPace& pace);
// The same for the selection read through `db`, waiting for each drive for as long as it takes.
Edited<TrashOutcome> move_to_trash(sqlite::Connection& db, ImageIds selection,
                                   const TrashMover& trash, const TrashWriter& writer);

// Settles a move that ended after it was given up on, as one in time would have: the photo leaves
// the catalog if all its files went, and its notes go.
SqlResult<void> settle_late_trash(const TrashWriter& writer, const LateTrash& late);

// For an opening library: each photo that a cut-off move noted, and all of whose files have gone
// from folders that are still there, leaves the catalog, and a photo with a file still in its
// folder stays; the notes of both go. A photo with a folder that is not there, or is not the folder
// that was noted, or whose drive does not answer within a look's limit, keeps its notes for a
// later opening. Answers how many left.
SqlResult<std::size_t> finish_cut_off_trash(sqlite::Connection& db);

}  // namespace vorlen::catalog
