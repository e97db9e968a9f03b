#pragma once

#include "catalog/store/lease.h"
#include "catalog/store/schema.h"

namespace vorlen::catalog {

// The folder in a library that holds copies of its catalog.
constexpr std::string_view backups_folder_name = "backups";

// The verified copy that is about to become the catalog, and the decision that it will. While the
// journal exists the copy is whole, or has already taken the catalog's name.
constexpr std::string_view restore_staged_name = "catalog.sqlite.restore-partial";
constexpr std::string_view restore_journal_name = "catalog.sqlite.restore-journal";

// Copies the catalog that `db` has open, outside any transaction, to a new file in the backups
// folder beside it, and answers its path. The copy gets its name, `<catalog>-<reason>-<time>`, only
// once it is verified and on the disk.
Migrated<Path> back_up_catalog(sqlite::Connection& db, std::string_view reason,
                               Migrations migrations = all_migrations());

// The backup of the catalog at `version` that an upgrade is made after. One that an earlier try
// left is used again while it is intact and the catalog has not changed since, so that trying an
// upgrade again and again does not fill the disk; of these backups only the newest few are kept.
Migrated<Path> back_up_before_upgrade(sqlite::Connection& db, int version,
                                      Migrations migrations = all_migrations());

// Puts a copy of `backup` in place of the library's catalog, which must not be open. A crash leaves
// either the old catalog or a restore that `complete_interrupted_restore` finishes.
Migrated<void> restore_backup(const CatalogLease& lease, const Path& backup);

bool has_interrupted_restore(const CatalogLease& lease);
// Does nothing when there is none.
Migrated<void> complete_interrupted_restore(const CatalogLease& lease);

}  // namespace vorlen::catalog
