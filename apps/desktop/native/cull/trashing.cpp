#include "native/cull/trashing.h"

#include <algorithm>
#include <memory>
#include <set>

#include "base/log.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/store/image_source.h"
#include "files/drive.h"
#include "native/library/writer.h"

namespace vorlen::cull {
namespace {

bool any_file_moved(const catalog::TrashOutcome& outcome) {
  return std::ranges::any_of(outcome.photos, [](const catalog::TrashPhotoResult& photo) {
    return std::ranges::any_of(photo.files, &catalog::TrashFileResult::moved_to_trash);
  });
}

// The photos whose move was given up on at its limit and has not ended, by their library's folder
// and their files: none of them may go to the Trash again meanwhile, since it may still land.
class LateMoves {
 public:
  bool holds_any(const Path& library, std::span<const catalog::PhotoRows> photos) const {
    const auto late = files_.lock();
    return std::ranges::any_of(photos, [&](const catalog::PhotoRows& photo) {
      return std::ranges::any_of(photo.files, [&](const catalog::FileRow& file) {
        return late->contains({library, file.id});
      });
    });
  }
  void add(const Path& library, const catalog::PhotoRows& photo) {
    const auto late = files_.lock();
    for (const catalog::FileRow& file : photo.files) late->insert({library, file.id});
  }
  void remove(const Path& library, const catalog::PhotoRows& photo) {
    const auto late = files_.lock();
    for (const catalog::FileRow& file : photo.files) late->erase({library, file.id});
  }

 private:
  mutable Guarded<std::set<std::pair<Path, catalog::ImageId>>> files_;
};

// Runs a step on the writer of the library at `folder`, while that library is open; fails
// otherwise, leaving what the move noted to its next opening.
catalog::TrashWriter writer_in(library::CatalogState& catalog, Path folder) {
  return
      [&catalog, folder = std::move(folder)](const catalog::WriterStep& step) -> SqlResult<void> {
        const auto open = catalog.lock();
        if (!*open || (*open)->lease()->folder() != folder) {
          return fail(sqlite::Error{0, "the library of the photos is not open"});
        }
        return step(**open);
      };
}

// What a move reads of the catalog before it looks at any drive.
struct Read {
  std::vector<catalog::PhotoRows> photos;
  Path library;
  std::uint64_t opening = 0;
  CancellationToken leaving;
};

BoundaryResult<Read> read_selection(
    library::CatalogState& catalog, catalog::ImageIds ids,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check) {
  std::optional<library::CatalogState::OpenedWorker> opened = TRY(catalog.open_worker_in_opening());
  if (!opened) return fail(library::NoCatalog{});
  catalog::CatalogConnection& db = opened->db;
  db.set_busy_timeout(library::reader_patience);
  TRY(check(db));
  return Read{TRY(catalog::removable_photos(db, ids)), db.lease()->folder(), opened->opening,
              db.lease()->closing()};
}

// The drives that moves are under way on. A move takes the turns of all the drives of its photos at
// once, so that no two moves touch the files of one photo, while a move that waits on one drive
// keeps no move on another drive waiting.
class DriveTurns {
 public:
  class Taken {
   public:
    Taken(DriveTurns& turns, std::set<files::DriveRef> drives)
        : turns_(turns), drives_(std::move(drives)) {}
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken() { turns_.give_back(drives_); }

   private:
    DriveTurns& turns_;
    std::set<files::DriveRef> drives_;
  };

  // Waits until none of `drives` is another move's.
  std::unique_ptr<Taken> take(std::set<files::DriveRef> drives) {
    {
      auto busy = busy_.lock();
      busy.wait(freed_, [&] {
        return std::ranges::none_of(drives,
                                    [&](const auto& drive) { return busy->contains(drive); });
      });
      busy->insert(drives.begin(), drives.end());
    }
    return std::make_unique<Taken>(*this, std::move(drives));
  }

 private:
  void give_back(const std::set<files::DriveRef>& drives) {
    {
      auto busy = busy_.lock();
      for (const files::DriveRef& drive : drives) busy->erase(drive);
    }
    freed_.notify_all();
  }

  Guarded<std::set<files::DriveRef>> busy_;
  std::condition_variable freed_;
};

// The drives of the selection's originals, as the catalog places them, which no drive is asked.
// Nothing when the selection cannot be read, in which case the move refuses it as well.
std::set<files::DriveRef> drives_of(library::CatalogState& catalog, catalog::ImageIds ids) {
  std::set<files::DriveRef> drives;
  auto reader = library::own_reader<BoundaryError>(catalog);
  if (!reader) return drives;
  const auto photos = catalog::removable_photos(*reader, ids);
  if (!photos) return drives;
  const files::MountTable mounts = files::read_mount_table();
  for (const catalog::PhotoRows& photo : *photos) {
    for (const catalog::FileRow& file : photo.files) {
      // By the whole path: a drive mounted inside a library folder holds what lies on it.
      const std::optional<std::string> below =
          catalog::safe_relative_path(file.rel_path, catalog::is_windows_style(file.root_path));
      const Path root(file.root_path);
      drives.insert(files::drives().of(below ? root / *below : root, mounts));
    }
  }
  return drives;
}

}  // namespace

BoundaryResult<Trashed> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids,
    std::shared_ptr<const catalog::TrashMover> trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check,
    const std::optional<std::string>& continues,
    std::function<void(const catalog::TrashOutcome&)> announce) {
  // Under way from here, also while it waits for the one before.
  const library::TrashesUnderWay::Move move(catalog.trashes());
  // One move at a time on a drive, each planned after the one before has taken its photos out, so
  // that no two can move the files of the same photo.
  static DriveTurns turns;
  // Kept by the moves that end late, which may outlive everything else here.
  static const auto late_moves = std::make_shared<LateMoves>();
  const auto moving = turns.take(drives_of(catalog, ids));
  const Read read = TRY(read_selection(catalog, ids, check));
  if (late_moves->holds_any(read.library, read.photos)) {
    return fail(BoundaryError(ImportErrorCode::trash_not_answering));
  }
  // Before anything moves, so that what is done from now on stays undoable.
  const std::string operation_id = catalog.history()->begin_lasting(continues);
  const auto same_opening = [&catalog, opening = read.opening] {
    return catalog.opening() == opening;
  };
  const catalog::TrashWriter writer = writer_in(catalog, read.library);
  const auto settle_late = [&catalog, writer, library = read.library, same_opening, operation_id,
                            announce, late_moves = late_moves](catalog::LateTrash late) {
    const library::TrashesUnderWay::Move settling(catalog.trashes());
    const SqlResult<void> settled = catalog::settle_late_trash(writer, late);
    late_moves->remove(library, late.photo);
    if (!settled) {
      log_line("a move to the Trash that ended late is left to the next opening: {}",
               settled.error().message);
      return;
    }
    catalog::TrashOutcome outcome{.photos = {late.result}};
    if (late.all_moved) {
      outcome.photos[0].removed_from_catalog = true;
      outcome.removed = catalog::files_of({&late.photo, 1});
      if (same_opening()) catalog.history()->forget_before(operation_id);
    }
    if (announce) announce(outcome);
  };
  const catalog::TrashPace pace{
      .limit = trash_move_limit,
      .leaving = read.leaving,
      .photo_begins = [&] { move.file_moving(); },
      .photo_ends = [&] { move.photo_ended(); },
      .given_up = [&](const catalog::PhotoRows& photo) { late_moves->add(read.library, photo); },
      .late = settle_late};
  catalog::TrashOutcome outcome =
      TRY(catalog::move_to_trash(read.photos, std::move(trash), writer, pace));
  if (any_file_moved(outcome) && same_opening()) catalog.history()->forget_before(operation_id);
  if (announce) announce(outcome);
  return Trashed{std::move(outcome), operation_id};
}

}  // namespace vorlen::cull
