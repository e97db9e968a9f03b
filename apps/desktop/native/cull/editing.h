#pragma once

#include <functional>

#include "catalog/edits/history/cull_history.h"
#include "native/browse/grid_state.h"
#include "native/browse/wire.h"
#include "native/library/writer.h"

// What the commands that change the catalog have in common.
namespace vorlen::cull {

struct GridIdsRequest {
  std::vector<std::string> image_ids;
  std::optional<std::string> shoot_uid;
};
JSON_RECORD(GridIdsRequest, image_ids, shoot_uid);

// A `canonical` id has no sign and no leading zero.
enum class IdForm { canonical, lenient };

BoundaryResult<catalog::ImageId> parse_id(std::string_view text, IdForm form = IdForm::canonical);
// A selection of 1 to 1,000, in the order given.
BoundaryResult<std::vector<catalog::ImageId>> parse_ids(const std::vector<std::string>& texts,
                                                        IdForm form = IdForm::canonical);

enum class LostDrive { no, back, away };
// Opens the library's catalog afresh if its drive went away and has come back. `failed_on` is the
// catalog that the call failed on.
LostDrive reconnect_lost_library(App& app, const catalog::CatalogLease::Share& failed_on);

// Runs `write(writer)` under the catalog lock, and once more if it failed because the library's
// drive went away and came back: the writer stays open on what went, and no retry could mend it.
// While the drive is away, that is the error.
template <class Write>
auto on_the_writer(App& app, Write write)
    -> std::invoke_result_t<Write, catalog::CatalogConnection&> {
  catalog::CatalogLease::Share failed_on;
  const auto attempt = [&]() -> std::invoke_result_t<Write, catalog::CatalogConnection&> {
    const auto writer = TRY(library::Writer::lock(app.state<library::CatalogState>()));
    failed_on = (*writer).lease();
    return write(*writer);
  };
  auto result = attempt();
  if (result) return result;
  switch (reconnect_lost_library(app, failed_on)) {
    case LostDrive::back: return attempt();
    case LostDrive::away: return fail(BoundaryError(ImportErrorCode::catalog_drive_away));
    case LostDrive::no: return result;
  }
  std::unreachable();
}

// Runs `edit(db)` on the writer, binding it for sync if need be.
template <class Edit>
auto edit_catalog(App& app, Edit edit)
    -> BoundaryResult<typename std::invoke_result_t<Edit, sqlite::Connection&>::value_type> {
  using Value = typename std::invoke_result_t<Edit, sqlite::Connection&>::value_type;
  return on_the_writer(app, [&](catalog::CatalogConnection& writer) -> BoundaryResult<Value> {
    auto& catalog = app.state<library::CatalogState>();
    return TRY(catalog.retry_unbound(writer, [&] { return edit(writer); }));
  });
}

// Announces a change if there was one, and answers whether there was.
bool publish_if(App& app, bool changed);

// The answer to every step that can be undone, and to undoing and redoing it.
struct SetCullResult {
  bool changed = false;
  // An undo can take the change back. Not so for the rest of a removal that something else
  // interrupted: it went all the same.
  bool recorded = false;
  browse::OptionalDecimal revision;
  std::optional<browse::CountsDto> counts;  // Of the prepared grid, if it could be kept up to date.
  std::optional<std::string> operation_id;
  std::vector<json::Decimal> affected_ids;
  bool can_undo = false;
  bool can_redo = false;
  std::optional<catalog::HistoryAction> action;
};
JSON_RECORD(SetCullResult, changed, recorded, revision, counts, operation_id, affected_ids,
            can_undo, can_redo, action);

using HistoryStep = std::function<catalog::Edited<catalog::CullHistoryResult>(catalog::CullHistory&,
                                                                              sqlite::Connection&)>;

// Takes a step in the history, announces it and lets the prepared grid follow.
BoundaryResult<SetCullResult> take_step(App& app, const HistoryStep& step);
// The same for a caller that holds the catalog lock.
catalog::Edited<SetCullResult> take_step(App& app, sqlite::Connection& writer,
                                         const HistoryStep& step);

// Drops what the preview service keeps for files that have left the catalog, and the previews of
// those that no undo can bring back. Not under its lock.
void forget_removed(App& app, std::span<const catalog::ImageRef> files);
// Only the first, for files that joined the latest removal: an undo can still bring back every
// file of it, so no preview is freed for deleting, and a pass would only read them all again.
void forget_served(App& app, std::span<const catalog::ImageRef> files);

}  // namespace vorlen::cull
