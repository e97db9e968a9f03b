/*
 * Creates catalogs and opens existing ones for writing, applying migrations in order through the
 * same helper. Opening finishes an interrupted restore, inspects the file, and backs it up before
 * the first pending migration. The connection it returns carries the lease, so the library stays
 * locked while it is in use.
 */
#include "catalog/store/open.h"

#include "catalog/store/backup.h"
#include "catalog/store/connection_setup.h"
#include "catalog/store/grouping_revision.h"

namespace vorlen::catalog {
namespace {

constexpr std::size_t first_version_with_search_index = 13;

SqlResult<sqlite::Connection> open_writer(const Path& path) {
  sqlite::Connection db = TRY(sqlite::Connection::open(path, sqlite::Access::read_write));
  TRY(prepare_for_writing(db));
  return db;
}

// A writer that ended without cleaning up would otherwise keep every pass from being counted.
SqlResult<void> clear_stray_membership_batch(sqlite::Connection& db) {
  // The table may not exist in this catalog, and deleting from a missing table is an error.
  const bool exists = TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'shoot_membership_batch')"));
  if (exists) TRY(db.execute("DELETE FROM shoot_membership_batch"));
  return {};
}

Migrated<void> apply_all(sqlite::Connection& db, Migrations pending,
                         const UpgradeProgress& progress = {}) {
  for (std::size_t step = 0; step < pending.size(); ++step) {
    // The backup counts as the first step. With 3 pending migrations the caller reports 0 of 4 for
    // the backup, and this loop reports 1, 2 and 3 of 4.
    if (progress) progress(static_cast<int>(step) + 1, static_cast<int>(pending.size()) + 1);
    TRY(apply_migration(db, pending[step]));
  }
  return {};
}

}  // namespace

Migrated<void> build_catalog(const Path& path, Migrations migrations) {
  const IoResult<files::Metadata> file = files::stat_path(path);
  // A path that is missing, is no regular file or already has content is refused, so an existing
  // catalog is never built over.
  if (!file || !file->is_file() || file->size != 0) {
    return fail(MigrationError::backup_file(path, {IoErrorKind::other, "no new catalog file"}));
  }
  sqlite::Connection db = TRY(open_writer(path));
  TRY(apply_all(db, migrations));
  // A shorter list of migrations, as a caller may pass, builds a catalog without this table, and
  // the update would fail.
  if (migrations.size() >= first_version_with_search_index) {
    // The index of no photos is complete.
    TRY(db.execute("UPDATE search_index_state SET available = 1 WHERE id = 1"));
  }
  // Closing would do this too, but keep a failure to itself.
  TRY(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  return {};
}

Migrated<CatalogConnection> open_catalog_leased(CatalogLease::Share lease, Migrations migrations,
                                                const UpgradeProgress& progress) {
  TRY(complete_interrupted_restore(*lease));
  // The version is also the number of migrations already applied: at version 5 of 8, the last 3
  // are pending. An error here returns before a writer is opened.
  const int version = TRY(inspect_catalog_file(lease->catalog_path(), migrations));
  sqlite::Connection db = TRY(open_writer(lease->catalog_path()));
  if (const Migrations pending = migrations.subspan(version); !pending.empty()) {
    if (progress) progress(0, static_cast<int>(pending.size()) + 1);
    // A failed backup ends the opening before any migration has changed the catalog.
    TRY(back_up_before_upgrade(db, version, migrations));
    TRY(apply_all(db, pending, progress));
  }
  TRY(install_grouping_revision(db));
  TRY(clear_stray_membership_batch(db));
  // Watching starts after the upgrade and must come before `lease` is moved away below.
  lease->commits().watch(db);
  return CatalogConnection(std::move(db), std::move(lease));
}

}  // namespace vorlen::catalog
