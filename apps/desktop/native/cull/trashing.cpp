#include "native/cull/trashing.h"

#include <algorithm>

#include "native/library/writer.h"

namespace vorlen::cull {
namespace {

bool any_file_moved(const catalog::TrashOutcome& outcome) {
  return std::ranges::any_of(outcome.photos, [](const catalog::TrashPhotoResult& photo) {
    return std::ranges::any_of(photo.files, &catalog::TrashFileResult::moved_to_trash);
  });
}

}  // namespace

BoundaryResult<catalog::TrashOutcome> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids, const catalog::TrashMover& trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check) {
  catalog::CatalogConnection db = TRY(library::own_reader<BoundaryError>(catalog));
  TRY(check(db));
  const catalog::TrashWriter writer = [&](const catalog::WriterStep& step) -> SqlResult<void> {
    const auto open = catalog.lock();
    if (!*open || (*open)->lease() != db.lease()) {
      return fail(sqlite::Error{0, "the library was closed"});
    }
    return step(**open);
  };
  catalog::TrashOutcome outcome = TRY(catalog::move_to_trash(db, ids, trash, writer));
  if (any_file_moved(outcome)) catalog.history()->clear();
  return outcome;
}

}  // namespace vorlen::cull
