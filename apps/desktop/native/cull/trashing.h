#pragma once

#include "catalog/edits/removal/trash.h"
#include "native/library/boundary_error.h"
#include "native/library/catalog_state.h"

namespace vorlen::cull {

struct Trashed {
  catalog::TrashOutcome outcome;
  // What the later calls of the same move name in `continues`.
  std::string operation_id;
};

// How long the photos of one drive may take to be looked at, and the files of one photo to move,
// before the move of that photo is given up on. A move within a drive is a rename, and a drive that
// sleeps answers once it has spun up, in a few seconds; a quit waits as long for a photo in hand.
constexpr Duration trash_move_limit = std::chrono::seconds(10);

// Moves the originals of the selection to the trash and takes their photos out of the open
// catalog. The selection is read, and `check` run, on a connection of the caller's, which is let go
// before any drive is looked at; the catalog lock is held only while one photo's rows go, never
// while a file moves. Once the library is being left no other photo is begun, while the one in hand
// still goes whole; its rows leave the catalog at that library's next opening, which finishes what
// its notes name, and a quit waits for it (`CatalogState::quit`). Moves run one at a time on each
// drive of their originals, whichever thread asks; moves on other drives run beside.
//
// Each photo's files move through their drive within `trash_move_limit`. A photo whose drive does
// not answer by then is told as not answering, and one whose move was begun keeps its notes, and
// its place: a later move of it is refused as `trash_not_answering` until the move given up on
// ends, which is then settled in its library if that is open, and told by `announce`, or else left
// to that library's next opening.
//
// A move of many photos comes in several calls, each after the first naming it in `continues`. A
// call that moved a file ends the undo of what was done before the move began, and keeps what was
// done while it ran.
//
// Rows go without a word until `announce` tells of the outcome, which it does while the move is
// still under way (`TrashesUnderWay::any`), so that no one takes what is held for up to date
// meanwhile. It is kept for a move that ends late, and must own all that it uses.
BoundaryResult<Trashed> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids,
    std::shared_ptr<const catalog::TrashMover> trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check,
    const std::optional<std::string>& continues = {},
    std::function<void(const catalog::TrashOutcome&)> announce = nullptr);

}  // namespace vorlen::cull
