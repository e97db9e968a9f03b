#pragma once

#include "catalog/store/catalog_connection.h"
#include "catalog/store/open.h"
#include "native/library/lifecycle/env.h"
#include "native/library/lifecycle/library_error.h"

// Opening a library has two halves: one that can hang on a drive and so has a deadline, and one
// that may take as long as migrating does.
namespace vorlen::library {

// Takes the lease of a folder that holds a library of ours and may be opened here. If the deadline
// passes first, a lease that is taken later is let go at once.
LibraryResult<catalog::CatalogLease::Share> validate_with_deadline(const Path& folder,
                                                                   const Env& env);

LibraryResult<catalog::CatalogConnection> open_validated(
    catalog::CatalogLease::Share lease, const Env& env,
    const catalog::UpgradeProgress& progress = {});

}  // namespace vorlen::library
