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

// Moves the originals of the selection to the trash and takes their photos out of the open
// catalog. The selection is read, and `check` run, on a connection of the caller's; the catalog
// lock is held only while one photo's rows go, never while a file moves. Once the library is being
// left no other photo is begun, while the one in hand still goes whole and leaves that library's
// catalog, through that connection; a quit waits for it (`CatalogState::quit`). Moves run one at a
// time on each drive of their originals, whichever thread asks; moves on other drives run beside.
//
// A move of many photos comes in several calls, each after the first naming it in `continues`. A
// call that moved a file ends the undo of what was done before the move began, and keeps what was
// done while it ran.
//
// Rows go without a word until `announce` tells of the outcome, which it does while the move is
// still under way (`TrashesUnderWay::any`), so that no one takes what is held for up to date
// meanwhile.
BoundaryResult<Trashed> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids, const catalog::TrashMover& trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check,
    const std::optional<std::string>& continues = {},
    const std::function<void(const catalog::TrashOutcome&)>& announce = nullptr);

}  // namespace vorlen::cull
