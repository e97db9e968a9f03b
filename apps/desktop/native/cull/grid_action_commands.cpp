/*
 * Serves the grid's commands that set a shoot's cover, rename a scene, and add or move photos to a
 * shoot. A handler parses the ids it was sent, runs one catalog edit through `edit_catalog`, and
 * hands whether anything changed to `publish_if`, whose answer becomes `changed`. An error in
 * parsing or editing returns at once through TRY, so nothing is announced for it. The move preview
 * takes the same way to the writer, but has nothing to announce.
 */
#include "catalog/edits/grid_actions.h"
#include "catalog/edits/shoots.h"
#include "native/cull/commands.h"
#include "native/cull/editing.h"

namespace vorlen::cull {
namespace {

struct GridCoverRequest {
  std::string image_id;
  std::string shoot_uid;
};
JSON_RECORD(GridCoverRequest, image_id, shoot_uid);

struct GridRenameSceneRequest {
  std::string scene_uid;
  std::optional<std::string> name;
};
JSON_RECORD(GridRenameSceneRequest, scene_uid, name);

struct GridMoveRequest {
  std::vector<std::string> image_ids;
  std::optional<std::string> source_shoot_uid;
  std::optional<std::string> target_shoot_uid;
  bool confirm_multiple = false;
};
JSON_RECORD(GridMoveRequest, image_ids, source_shoot_uid, target_shoot_uid, confirm_multiple);

struct GridMovePreviewRequest {
  std::vector<std::string> image_ids;
};
JSON_RECORD(GridMovePreviewRequest, image_ids);

struct GridMovePreviewDto {
  std::vector<std::string> shoot_uids;
};
JSON_RECORD(GridMovePreviewDto, shoot_uids);

// An edit that succeeds without altering anything answers `changed` as false, which is not an
// error.
struct GridActionResult {
  bool changed = false;
  std::optional<std::string> shoot_uid;  // Of a shoot that the action created.
};
JSON_RECORD(GridActionResult, changed, shoot_uid);

BoundaryResult<GridActionResult> catalog_grid_set_cover(App& app, const GridCoverRequest& request) {
  // Parsed before the catalog lock is taken, so a malformed id such as "007" fails without waiting
  // for the writer.
  const catalog::ImageId id = TRY(parse_id(request.image_id));
  const bool changed = TRY(edit_catalog(app, [&](sqlite::Connection& db) {
    return catalog::set_shoot_cover(db, request.shoot_uid, id);
  }));
  // The edit has returned by now and let go of the catalog lock. `shoot_uid` stays unset, as a
  // cover creates no shoot.
  return GridActionResult{publish_if(app, changed)};
}

BoundaryResult<GridActionResult> catalog_grid_rename_scene(App& app,
                                                           const GridRenameSceneRequest& request) {
  const bool changed = TRY(edit_catalog(app, [&](sqlite::Connection& db) {
    return catalog::rename_scene(db, request.scene_uid, request.name);
  }));
  return GridActionResult{publish_if(app, changed)};
}

BoundaryResult<GridActionResult> catalog_grid_add_to_shoot(App& app,
                                                           const GridIdsRequest& request) {
  const catalog::AddToShootRequest add{TRY(parse_ids(request.image_ids)), request.shoot_uid};
  // The edit may run a second time if the library's drive went away and came back, so it must
  // leave `add` as it found it.
  const catalog::EditResult added = TRY(
      edit_catalog(app, [&](sqlite::Connection& db) { return catalog::add_to_shoot(db, add); }));
  return GridActionResult{publish_if(app, added.changed), added.created_uid};
}

BoundaryResult<GridActionResult> catalog_grid_move_to_shoot(App& app,
                                                            const GridMoveRequest& request) {
  // Filled by position: source and target have the same type here, so swapping them would still
  // compile and move the photos the wrong way.
  const catalog::MoveToShootRequest move{TRY(parse_ids(request.image_ids)),
                                         request.source_shoot_uid, request.target_shoot_uid,
                                         request.confirm_multiple};
  const catalog::EditResult moved = TRY(
      edit_catalog(app, [&](sqlite::Connection& db) { return catalog::move_to_shoot(db, move); }));
  return GridActionResult{publish_if(app, moved.changed), moved.created_uid};
}

// Lets the page ask once, before the first call of a move of many, whether photos would leave
// several shoots, where the move itself asks call by call.
BoundaryResult<GridMovePreviewDto> catalog_grid_move_preview(
    App& app, const GridMovePreviewRequest& request) {
  const std::vector<catalog::ImageId> ids = TRY(parse_ids(request.image_ids));
  // Goes through the writer although it changes nothing, so it waits for the catalog lock like an
  // edit and gets the same second attempt after a lost drive.
  return GridMovePreviewDto{TRY(edit_catalog(
      app, [&](sqlite::Connection& db) { return catalog::shoots_of_selection(db, ids); }))};
}

}  // namespace

void add_grid_action_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, sync, catalog_grid_set_cover, "request");
  LIBRARY_COMMAND(table, sync, catalog_grid_rename_scene, "request");
  LIBRARY_COMMAND(table, sync, catalog_grid_add_to_shoot, "request");
  LIBRARY_COMMAND(table, sync, catalog_grid_move_to_shoot, "request");
  LIBRARY_COMMAND(table, sync, catalog_grid_move_preview, "request");
  table.document(
      "catalog_grid_move_preview",
      "The shoots that the photos, with the files that travel with them, are in: a move "
      "without a source takes them out of each, other than its target. Changes nothing.");
}

}  // namespace vorlen::cull
