#pragma once

#include <functional>

#include "base/sqlite/connection.h"
#include "catalog/roots/identity_backfill.h"
#include "files/library_roots.h"

// Folders added before folders were known by what they are, and not only by their path.
namespace vorlen::catalog {

using OpenRoot = std::function<files::SourceResult<files::Dir>(const Path&)>;

// Gives each root that has no identity the identity of the folder at its path, once one of its
// photos is found there by the size and fingerprint that were recorded of it: another folder may
// stand at the old path. Then the folder is known after its drive mounts at another path. No
// transaction is open while a file is read; answers how many roots were given theirs.
SqlResult<std::uint64_t> record_folder_identities(sqlite::Connection& db,
                                                  const OpenRoot& open_root = files::open_root);
// The same, with no connection held while a folder is looked at, and each look made through the
// folder's drive within a limit: a drive that does not answer is left for the next time, and keeps
// no connection to the catalog, nor the library, from being let go of.
SqlResult<std::uint64_t> record_folder_identities(
    const identity_backfill::WithCatalog& with_catalog,
    const OpenRoot& open_root = files::open_root);

}  // namespace vorlen::catalog
