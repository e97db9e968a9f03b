#pragma once

#include "catalog/edits/removal/trash.h"
#include "native/library/boundary_error.h"
#include "native/library/catalog_state.h"

namespace vorlen::cull {

// Moves the originals of the selection to the trash and takes their photos out of the open
// catalog. The selection is read, and `check` run, on a connection of the caller's; the catalog
// lock is held only while one photo's rows go, never while a file moves. Once the library is being
// left no more files move, and a photo whose files had gone leaves that library's catalog all the
// same, through that connection. Moves run one at a time, whichever thread asks.
BoundaryResult<catalog::TrashOutcome> trash_photos(
    library::CatalogState& catalog, catalog::ImageIds ids, const catalog::TrashMover& trash,
    const std::function<catalog::Edited<void>(sqlite::Connection&)>& check);

}  // namespace vorlen::cull
