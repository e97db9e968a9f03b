#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/sqlite/connection.h"

// The photos that have left the catalog and whose previews are still on the disk. Deleting a
// photo's rows notes it here in the same transaction, and undoing a removal takes the note back.
namespace vorlen::catalog {

// Up to `limit` of them, by uid.
SqlResult<std::vector<std::string>> pending_preview_purges(sqlite::Connection& db,
                                                           std::size_t limit);

// The previews of `uids` are gone. Notes of photos that are back in the catalog go as well.
SqlResult<void> finish_preview_purges(sqlite::Connection& db, std::span<const std::string> uids);

}  // namespace vorlen::catalog
