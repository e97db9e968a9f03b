#include "native/cull/trashing.h"

#include <algorithm>
#include <mutex>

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

}  // namespace

BoundaryResult<Trashed> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids, const catalog::TrashMover& trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check,
    const std::optional<std::string>& continues,
    const std::function<void(const catalog::TrashOutcome&)>& announce) {
  // Under way from here, also while it waits for the one before.
  const library::TrashesUnderWay::Move move(catalog.trashes());
  // One move at a time, each planned after the one before has taken its photos out, so that no
  // two can move the files of the same photo.
  static std::mutex one_at_a_time;
  const std::scoped_lock moving(one_at_a_time);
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
