#include <fmt/core.h>

#include <algorithm>

#include "base/log.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/edits/removal/trash.h"
#include "native/cull/commands.h"
#include "native/cull/editing.h"
#include "native/cull/trashing.h"
#include "native/library/sample_identity.h"

namespace vorlen::catalog {

JSON_RECORD_WITH(TrashDrivePreview, exported_as("TrashDrivePreviewDto"), name, support,
                 photo_count);

}  // namespace vorlen::catalog

namespace vorlen::cull {
namespace {

using catalog::Edited;
using catalog::ImageIds;

struct RemovalPreviewDto {
  std::uint64_t photo_count = 0;
  std::uint64_t file_count = 0;
  json::Decimal recoverable_bytes;
  std::uint64_t unavailable_photos = 0;
  std::vector<catalog::TrashDrivePreview> trash_drives;
};
JSON_RECORD(RemovalPreviewDto, photo_count, file_count, recoverable_bytes, unavailable_photos,
            trash_drives);

struct TrashFileDto {
  json::Decimal file_id;
  std::string name;
  bool moved_to_trash = false;
};
JSON_RECORD(TrashFileDto, file_id, name, moved_to_trash);

struct TrashPhotoDto {
  json::Decimal logical_id;
  std::string name;
  std::vector<TrashFileDto> files;
  std::vector<json::Decimal> moved_file_ids;
  bool removed_from_catalog = false;
  bool failed = false;
  bool changed = false;  // Another file lies at its place, and was left alone.
  // Its drive did not answer in time; a move that was begun may still land, and is told then.
  bool not_answering = false;
};
JSON_RECORD(TrashPhotoDto, logical_id, name, files, moved_file_ids, removed_from_catalog, failed,
            changed, not_answering);

// The photo at which the move stopped, because the library could not let it go.
struct TrashStoppedDto {
  json::Decimal logical_id;
  std::string message;
};
JSON_RECORD(TrashStoppedDto, logical_id, message);

struct TrashResultDto {
  std::vector<TrashPhotoDto> photos;
  json::Decimal moved_bytes;
  std::string operation_id;  // For the later calls of the same move, in `continues`.
  std::optional<TrashStoppedDto> stopped;
};
JSON_RECORD(TrashResultDto, photos, moved_bytes, operation_id, (stopped, omit_none));

// A removal of more photos than one call takes comes in several calls, each after the first
// naming the operation that the first answered, so that one undo brings back all of them.
struct GridRemoveRequest {
  std::vector<std::string> image_ids;
  std::optional<std::string> shoot_uid;
  std::optional<std::string> continues;
};
JSON_RECORD(GridRemoveRequest, image_ids, shoot_uid, continues);

// The same for a move to the Trash, whose calls are one move: what the user did while it ran can
// still be undone.
struct GridTrashRequest {
  std::vector<std::string> image_ids;
  std::optional<std::string> shoot_uid;
  std::optional<std::string> continues;
};
JSON_RECORD(GridTrashRequest, image_ids, shoot_uid, continues);

RemovalPreviewDto preview_dto(const catalog::RemovalPreview& preview) {
  return {preview.photo_count, preview.file_count, preview.recoverable_bytes,
          preview.unavailable_photos, preview.trash_drives};
}

TrashPhotoDto photo_dto(const catalog::TrashPhotoResult& photo) {
  TrashPhotoDto dto{.logical_id = photo.logical_id,
                    .name = photo.name,
                    .removed_from_catalog = photo.removed_from_catalog,
                    .failed = !photo.removed_from_catalog,
                    .changed = photo.changed,
                    .not_answering = photo.not_answering};
  for (const catalog::TrashFileResult& file : photo.files) {
    dto.files.push_back({file.file_id, file.name, file.moved_to_trash});
    if (file.moved_to_trash) dto.moved_file_ids.emplace_back(file.file_id);
  }
  return dto;
}

std::optional<TrashStoppedDto> stopped_dto(const catalog::TrashOutcome& outcome) {
  if (!outcome.stopped) return std::nullopt;
  const catalog::TrashStop& stop = *outcome.stopped;
  const catalog::TrashPhotoResult& photo = outcome.photos.at(stop.photo);
  log_line("a photo left for the Trash but not the catalog: {}", stop.error.message);
  const std::string why = stop.error.is_full()
                              ? BoundaryError::disk_of(stop.error.database) + " is full"
                              : std::string("the library could not save the change");
  return TrashStoppedDto{
      photo.logical_id,
      fmt::format("“{0}” went to the Trash, but is still listed in the library, because {1}; the "
                  "photos after it were not moved. Free some space, then try again. “{0}” leaves "
                  "the library the next time the library opens.",
                  photo.name, why)};
}

Edited<void> refuse_samples(const App& app, sqlite::Connection& db, ImageIds ids) {
  if (TRY(sample_ipc::contains(app, db, ids))) return fail(catalog::EditErrorCode::path_refused);
  return {};
}

BoundaryResult<RemovalPreviewDto> catalog_grid_remove_preview(App& app,
                                                              const GridIdsRequest& request) {
  const auto ids = TRY(parse_ids(request.image_ids));
  return preview_dto(TRY(
      edit_catalog(app, [&](sqlite::Connection& db) { return catalog::preview_remove(db, ids); })));
}

BoundaryResult<RemovalPreviewDto> catalog_grid_trash_preview(App& app,
                                                             library::CatalogState& catalog,
                                                             const GridIdsRequest& request) {
  const auto ids = TRY(parse_ids(request.image_ids));
  // It looks at every file, and a slow drive must keep neither the catalog locked nor a connection
  // of the library open, which would keep the library from being opened again meanwhile, nor the
  // preview from answering.
  const std::vector<catalog::PhotoRows> photos =
      TRY([&]() -> BoundaryResult<std::vector<catalog::PhotoRows>> {
        catalog::CatalogConnection db = TRY(library::own_reader<BoundaryError>(catalog));
        TRY(refuse_samples(app, db, ids));
        return TRY(catalog::removable_photos(db, ids));
      }());
  return preview_dto(TRY(catalog::preview_trash(photos, app.platform().trash, trash_move_limit)));
}

BoundaryResult<SetCullResult> catalog_grid_remove(App& app, const GridRemoveRequest& request) {
  const auto ids = TRY(parse_ids(request.image_ids));
  std::vector<catalog::ImageRef> removed;
  const auto remove = [&](catalog::CullHistory& history,
                          sqlite::Connection& db) -> Edited<catalog::CullHistoryResult> {
    const std::vector<catalog::PhotoRows> photos = TRY(catalog::removable_photos(db, ids));
    removed = catalog::files_of(photos);
    return history.remove_in_scope(db, ids, request.shoot_uid, request.continues);
  };
  SetCullResult result = TRY(take_step(app, remove));
  const bool joined = request.continues && result.operation_id == request.continues;
  (joined ? forget_served : forget_removed)(app, removed);
  return result;
}

BoundaryResult<TrashResultDto> catalog_grid_trash(App& app, library::CatalogState& catalog,
                                                  const GridTrashRequest& request) {
  const auto ids = TRY(parse_ids(request.image_ids));
  const auto refuse = [&](sqlite::Connection& db) { return refuse_samples(app, db, ids); };
  // Also for a move that ends after its answer, when the app is still there.
  const auto announce = [&app](const catalog::TrashOutcome& outcome) {
    forget_removed(app, outcome.removed);
    publish_if(app, !outcome.removed.empty());
  };
  const auto [outcome, operation_id] =
      TRY(trash_photos(catalog, ids, app.platform().trash, refuse, request.continues, announce));
  return TrashResultDto{browse::converted(outcome.photos, photo_dto), outcome.moved_bytes,
                        operation_id, stopped_dto(outcome)};
}

}  // namespace

void add_removal_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, sync, catalog_grid_remove_preview, "request");
  LIBRARY_COMMAND(table, async, catalog_grid_trash_preview, "request");
  LIBRARY_COMMAND(table, sync, catalog_grid_remove, "request");
  LIBRARY_COMMAND(table, async, catalog_grid_trash, "request");
}

}  // namespace vorlen::cull
