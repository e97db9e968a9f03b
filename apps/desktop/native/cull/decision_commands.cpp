/*
 * Exposes cull decisions, grid rotation, undo and redo to the page as bridge commands. Each edit
 * is phrased as a step on the shared `CullHistory` and handed to `take_step`, which runs it on the
 * catalog writer, publishes a new revision if something changed, and builds the `SetCullResult`.
 * Ids are parsed before that, so a malformed request fails without reaching the history.
 * Availability is the exception: it only reads the history, under the writer lock.
 */
#include "native/cull/commands.h"
#include "native/cull/editing.h"
#include "native/library/lifecycle/library_state.h"

namespace vorlen::catalog {

JSON_RECORD_WITH(HistoryAvailability, exported_as("CullHistoryAvailability"), can_undo, can_redo);

}  // namespace vorlen::catalog

namespace vorlen::cull {
namespace {

using catalog::CullHistory;

struct SetCullDto {
  std::vector<std::string> image_ids;
  catalog::CullState cull = catalog::CullState::unflagged;
  catalog::HistoryScope shoot_uid;
};
JSON_RECORD(SetCullDto, image_ids, cull, shoot_uid);

struct CullHistoryDto {
  catalog::HistoryScope shoot_uid;
};
JSON_RECORD(CullHistoryDto, shoot_uid);

NAMED_ENUM(GridRotationDirection, left, right);

struct GridRotateRequest {
  std::vector<std::string> image_ids;
  GridRotationDirection direction = GridRotationDirection::right;
  catalog::HistoryScope shoot_uid;
};
JSON_RECORD(GridRotateRequest, image_ids, direction, shoot_uid);

BoundaryResult<SetCullResult> catalog_set_cull(App& app, const SetCullDto& request) {
  // An empty list, one over `max_selection`, or a single bad id fails the whole request here, so
  // no part of a selection is applied. The lenient form skips the check that an id prints back as
  // exactly the text received.
  const auto ids = TRY(parse_ids(request.image_ids, IdForm::lenient));
  return take_step(app, [&](CullHistory& history, sqlite::Connection& db) {
    return history.set_in_scope(db, ids, request.cull, request.shoot_uid);
  });
}

BoundaryResult<SetCullResult> catalog_grid_rotate(App& app, const GridRotateRequest& request) {
  const auto ids = TRY(parse_ids(request.image_ids));
  // Anything other than `right` turns counter-clockwise, so a new direction added to the enum
  // would land there silently.
  const catalog::Turn turn = request.direction == GridRotationDirection::right
                                 ? catalog::Turn::clockwise
                                 : catalog::Turn::counter_clockwise;
  SetCullResult result = TRY(take_step(app, [&](CullHistory& history, sqlite::Connection& db) {
    return history.rotate_in_scope(db, ids, turn, request.shoot_uid);
  }));
  // `take_step` fills in counts whenever the grid can patch itself, but a turn leaves the cull
  // decisions as they were, so they are dropped. The revision and affected ids still go back.
  result.counts.reset();
  return result;
}

// Takes no ids: the history finds the step to restore from the direction and scope, and the
// result's `affected_ids` tell the page which photos it touched.
BoundaryResult<SetCullResult> restore(App& app, catalog::Direction direction,
                                      const catalog::HistoryScope& scope) {
  return take_step(app, [&](CullHistory& history, sqlite::Connection& db) {
    return history.restore_in_scope(db, direction, scope);
  });
}

BoundaryResult<SetCullResult> catalog_cull_undo(App& app, const CullHistoryDto& request) {
  return restore(app, catalog::Direction::undo, request.shoot_uid);
}

BoundaryResult<SetCullResult> catalog_cull_redo(App& app, const CullHistoryDto& request) {
  return restore(app, catalog::Direction::redo, request.shoot_uid);
}

// The decisions, undos and redos that never reached the library's drive before it went, made again.
BoundaryResult<SetCullResult> catalog_cull_take_unwritten_again(App& app) {
  std::size_t left = 0;
  auto taken = take_step(app, [&](CullHistory& history, sqlite::Connection& db) {
    auto again = history.take_unwritten_again(db);
    // Read inside the step, while the history is at hand and right after the attempt, so the
    // number matches what that attempt left behind.
    left = history.unwritten();
    return again;
  });
  // Noted only on success; after a failure the library state keeps its earlier number, since
  // `left` may still be its initial 0.
  if (taken) app.state<library::LibraryState>().note_unwritten_left(left);
  return taken;
}

BoundaryResult<catalog::HistoryAvailability> catalog_cull_availability(
    library::CatalogState& catalog, const CullHistoryDto& request) {
  // Held until the return, so the history is not read while another holder of the writer is
  // changing it.
  const auto writer = TRY(library::Writer::lock(catalog));
  return catalog.history()->availability(request.shoot_uid);
}

}  // namespace

void add_decision_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, sync, catalog_set_cull, "request");
  table.document("catalog_set_cull",
                 "Sets the cull decision of photos in one transaction, through the change log. "
                 "Refused wherever the library's upgrade trial refuses edits; sends "
                 "`catalog-changed` only when a row changed.");
  table.document_type("CullDto", "A cull decision. Serialized as the lowercase word.");
  table.document_type("SetCullDto", R"(
`image_ids`: Image ids as decimal strings (`GridMemberDto.id`), 1 to 1,000. A member of a native
RAW and JPEG pair applies the decision to both files.
`shoot_uid`: The currently viewed shoot, or null for the All photos history.)");
  table.document_type("SetCullResult", R"(
`changed`: False when every image already had this decision.
`revision`: Committed catalog revision.
`counts`: Exact counts for the currently prepared shoot scope when available.
`operation_id`: Session history id, absent for an idempotent write.
`affected_ids`: Logical catalog members changed by this operation.)");
  LIBRARY_COMMAND(table, sync, catalog_grid_rotate, "request");
  LIBRARY_COMMAND(table, sync, catalog_cull_undo, "request");
  LIBRARY_COMMAND(table, sync, catalog_cull_redo, "request");
  COMMAND(table, sync, catalog_cull_availability, "request");
  LIBRARY_COMMAND(table, sync, catalog_cull_take_unwritten_again);
}

}  // namespace vorlen::cull
