#pragma once

#include <array>
#include <span>

#include "base/sqlite/connection.h"
#include "catalog/store/migration_error.h"

// The catalog's migrations, and telling how far a file has come through them.
namespace vorlen::catalog {

constexpr std::int32_t application_id = 0x56524C32;  // "VRL2"

// What SQLite appends to a database's name for the files that it keeps beside it.
constexpr std::array<std::string_view, 3> side_file_suffixes = {"-wal", "-shm", "-journal"};

struct Migration {
  int version;  // Counts from 1.
  std::string_view name;
  std::string_view sql;
};

using Migrations = std::span<const Migration>;

Migrations all_migrations();

// Runs one migration and records it, in one transaction.
Migrated<void> apply_migration(sqlite::Connection& db, const Migration& migration);

// The version of the catalog at `path`, which must be ours and have been made by the first so many
// of `migrations`. It changes nothing, and nobody may be writing to the file.
Migrated<int> inspect_catalog_file(const Path& path, Migrations migrations = all_migrations());
// The same after SQLite's check of every page.
Migrated<int> verify_catalog_file(const Path& path, Migrations migrations = all_migrations());

}  // namespace vorlen::catalog
