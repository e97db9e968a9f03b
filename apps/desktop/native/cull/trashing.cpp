#include "native/cull/trashing.h"

#include <algorithm>
#include <memory>
#include <set>

#include "catalog/edits/removal/photos.h"
#include "files/drive.h"
#include "native/library/writer.h"

namespace vorlen::cull {
namespace {

bool any_file_moved(const catalog::TrashOutcome& outcome) {
  return std::ranges::any_of(outcome.photos, [](const catalog::TrashPhotoResult& photo) {
    return std::ranges::any_of(photo.files, &catalog::TrashFileResult::moved_to_trash);
  });
}

// Begins no photo once its library is being left, and finishes the one in hand, so that a RAW
// never goes without its JPEG. A photo is in hand from its first file's move until its rows go or
// one of its moves fails; the files of one photo move one after another, before its rows go. A quit
// waits for the photo in hand, which `move` tells it of.
class StayingTrash final : public catalog::TrashMover {
 public:
  StayingTrash(const catalog::TrashMover& trash, const CancellationToken& leaving,
               const library::TrashesUnderWay::Move& move)
      : trash_(trash), leaving_(leaving), move_(move) {}

  std::optional<catalog::Drive> drive(const Path& file) const override {
    return trash_.drive(file);
  }
  catalog::TrashSupport support(const Path& file) const override { return trash_.support(file); }
  IoResult<void> move_to_trash(const Path& file) const override {
    if (!in_hand_ && leaving_.is_cancelled()) {
      return fail(IoError{IoErrorKind::interrupted, "library left"});
    }
    // Before the move, since a quit that came while it ran would otherwise not wait for the rest.
    move_.file_moving();
    IoResult<void> moved = trash_.move_to_trash(file);
    in_hand_ = moved.has_value();
    if (moved) {
      move_.file_moving();
    } else {
      move_.photo_ended();
    }
    return moved;
  }

  // Its rows are going.
  void photo_done() const { in_hand_ = false; }

 private:
  const catalog::TrashMover& trash_;
  CancellationToken leaving_;
  const library::TrashesUnderWay::Move& move_;
  mutable bool in_hand_ = false;
};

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
      drives.insert(files::drives().of(Path(file.root_path), mounts));
    }
  }
  return drives;
}

}  // namespace

BoundaryResult<Trashed> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids, const catalog::TrashMover& trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check,
    const std::optional<std::string>& continues,
    const std::function<void(const catalog::TrashOutcome&)>& announce) {
  // Under way from here, also while it waits for the one before.
  const library::TrashesUnderWay::Move move(catalog.trashes());
  // One move at a time on a drive, each planned after the one before has taken its photos out, so
  // that no two can move the files of the same photo.
  static DriveTurns turns;
  const auto moving = turns.take(drives_of(catalog, ids));
  // A connection that writes, so that a photo whose files went while its library was being left
  // still leaves that library's catalog, which no longer has a writer of the application's.
  std::optional<catalog::CatalogConnection> own = TRY(catalog.open_worker());
  if (!own) return fail(library::NoCatalog{});
  own->set_busy_timeout(library::reader_patience);
  catalog::CatalogConnection& db = *own;
  TRY(check(db));
  // Before anything moves, so that what is done from now on stays undoable.
  const std::string operation_id = catalog.history()->begin_lasting(continues);
  const StayingTrash staying(trash, db.lease()->closing(), move);
  const catalog::TrashWriter writer = [&](const catalog::WriterStep& step) -> SqlResult<void> {
    staying.photo_done();
    const auto rows_gone = [&] {
      if (const auto open = catalog.lock(); *open && (*open)->lease() == db.lease()) {
        return step(**open);
      }
      return step(db);
    }();
    move.photo_ended();  // Only now, since a quit before its rows have gone would split it too.
    return rows_gone;
  };
  catalog::TrashOutcome outcome = TRY(catalog::move_to_trash(db, ids, staying, writer));
  if (any_file_moved(outcome) && catalog.lease() == db.lease()) {
    catalog.history()->forget_before(operation_id);
  }
  if (announce) announce(outcome);
  return Trashed{std::move(outcome), operation_id};
}

}  // namespace vorlen::cull
