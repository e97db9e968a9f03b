#pragma once

#include "catalog/store/catalog_connection.h"
#include "catalog/store/schema.h"

namespace vorlen::catalog {

// Turns the empty file at `path` into a catalog, and leaves no side files beside it.
Migrated<void> build_catalog(const Path& path, Migrations migrations = all_migrations());

// The writer of a library's catalog, brought up to date after a backup. An interrupted restore is
// completed first. Nothing is written to a file that is not ours, or is from a newer version.
Migrated<CatalogConnection> open_catalog_leased(CatalogLease::Share lease,
                                                Migrations migrations = all_migrations());

}  // namespace vorlen::catalog
