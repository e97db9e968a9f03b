/*
 * Turns the embedded SQL files into a numbered list of migrations, applies them one at a time, and
 * tells whether a file was made by that list. Each applied migration leaves its version and the
 * checksum of its SQL in the catalog, and inspection later compares those records with the list.
 * The text of a migration that catalogs already have must therefore stay as it is, to the byte.
 * Inspection opens the file so that nothing is written to it or beside it.
 */
#include "catalog/store/schema.h"

#include <fmt/core.h>

#include "base/hash.h"
#include "base/text.h"
#include "catalog/store/migration_files.h"
#include "files/dir.h"

namespace vorlen::catalog {
namespace {

using Kind = MigrationError::Kind;

// The version is the position in `migration_files()`, counted from 1, and not a number read from
// the name. New files must therefore sort last: one put in between would renumber those after it
// and no longer match recorded histories. The name loses only its last extension.
std::vector<Migration> read_migrations() {
  std::vector<Migration> migrations;
  for (const EmbeddedFile& file : migration_files()) {
    const int version = static_cast<int>(migrations.size()) + 1;
    migrations.push_back({version, file.name.substr(0, file.name.rfind('.')), file.contents});
  }
  return migrations;
}

// The SQL, its record and the version number are committed together. A TRY that returns early
// leaves the transaction uncommitted, so the catalog stays at the version before.
SqlResult<void> run_and_record(sqlite::Connection& db, const Migration& migration) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(db.execute_batch(migration.sql));
  // Runs after the migration's own SQL, so the first migration can create `schema_version` and
  // still be recorded in it.
  TRY(db.execute(R"(
      INSERT INTO schema_version (version, name, checksum, applied_at)
      VALUES (?1, ?2, ?3, datetime('now')))",
                 migration.version, migration.name, sha256_hex(migration.sql)));
  TRY(db.execute_batch(fmt::format("PRAGMA application_id = {}; PRAGMA user_version = {};",
                                   application_id, migration.version)));
  return transaction.commit();
}

// Even a read-only connection leaves side files behind, unless it is told that the file is
// immutable. That would hide what a write-ahead log holds, so it is said only where there is none.
SqlResult<sqlite::Connection> open_untouched(const Path& path) {
  if (files::stat_path(path.native() + "-wal")) {
    return sqlite::Connection::open(path, sqlite::Access::read_only);
  }
  std::string uri = "file:";
  for (const char c : path.native()) {
    // Encodes each byte that could mean something in a URI: "100% a?" becomes "100%25%20a%3F". The
    // cast keeps bytes above 127 from being formatted as negative numbers.
    uri += text::is_alnum(c) || c == '/' ? std::string(1, c)
                                         : fmt::format("%{:02X}", static_cast<std::uint8_t>(c));
  }
  return sqlite::Connection::open(uri + "?immutable=1", sqlite::Access::read_only);
}

// The whole ordered list has to match, so a missing, extra or altered record is refused. At
// version 20 with the row for 7 deleted, 19 records meet 20 expected ones.
Migrated<void> check_history(sqlite::Connection& db, Migrations applied) {
  using Recorded = std::vector<std::pair<int, std::string>>;
  Recorded expected;
  for (const Migration& migration : applied) {
    expected.emplace_back(migration.version, sha256_hex(migration.sql));
  }
  // Asked first, because selecting from a missing table would give an SQL error instead of
  // `needs_recovery`.
  const bool has_history = TRY(
      db.one<bool>("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'schema_version')"));
  if (!has_history || expected != TRY(db.all<Recorded::value_type>(
                                      "SELECT version, checksum FROM schema_version ORDER BY 1"))) {
    return fail(MigrationError(Kind::needs_recovery,
                               "the recorded migrations are not those of this version"));
  }
  return {};
}

Migrated<int> inspect(sqlite::Connection& db, Migrations migrations) {
  // Comes before the version, so that another program's database is reported as such and not as a
  // catalog to recover.
  if (TRY(db.one<std::int64_t>("PRAGMA application_id")) != application_id) {
    return fail(MigrationError(Kind::wrong_application_id, "the file is not a Vorlen catalog"));
  }
  const int version = TRY(db.one<int>("PRAGMA user_version"));
  // Also guards `first(version)` below, which may not be asked for more migrations than there are.
  if (version < 1 || version > std::ssize(migrations)) {
    return fail(MigrationError(Kind::needs_recovery,
                               fmt::format("schema version {} is unknown here", version)));
  }
  TRY(check_history(db, migrations.first(version)));
  return version;
}

}  // namespace

Migrations all_migrations() {
  // Built on the first call and kept until the process ends, so the spans handed out stay valid.
  static const std::vector<Migration> migrations = read_migrations();
  return migrations;
}

Migrated<void> apply_migration(sqlite::Connection& db, const Migration& migration) {
  // Failing to begin or to commit is reported as `step` too, with the classified SQLite error as
  // its cause.
  return run_and_record(db, migration).map_error([&](const sqlite::Error& error) {
    return MigrationError(Kind::step,
                          fmt::format("migration {} failed: {}", migration.name, error.message),
                          classify(error));
  });
}

Migrated<int> inspect_catalog_file(const Path& path, Migrations migrations) {
  sqlite::Connection db = TRY(open_untouched(path));
  return inspect(db, migrations);
}

Migrated<int> verify_catalog_file(const Path& path, Migrations migrations) {
  sqlite::Connection db = TRY(open_untouched(path));
  const std::string verdict = TRY(db.one<std::string>("PRAGMA integrity_check"));
  // SQLite answers "ok" for a whole file, and otherwise describes the damage, which becomes the
  // message. A file too broken to query fails in a TRY instead.
  if (verdict != "ok") return fail(MigrationError(Kind::needs_recovery, verdict));
  return inspect(db, migrations);
}

}  // namespace vorlen::catalog
