#pragma once

#include <functional>

#include "catalog/store/catalog_connection.h"
#include "catalog/store/schema.h"

namespace vorlen::catalog {

// Turns the empty file at `path` into a catalog, and leaves no side files beside it.
Migrated<void> build_catalog(const Path& path, Migrations migrations = all_migrations());

// How far bringing a catalog up to date has come: `done` of `steps`, the first of which is its
// backup. Told before each step, from the thread that opens the catalog.
using UpgradeProgress = std::function<void(int done, int steps)>;

// The writer of a library's catalog, brought up to date after a backup. An interrupted restore is
// completed first. Nothing is written to a file that is not ours, or is from a newer version.
Migrated<CatalogConnection> open_catalog_leased(CatalogLease::Share lease,
                                                Migrations migrations = all_migrations(),
                                                const UpgradeProgress& progress = {});

}  // namespace vorlen::catalog
