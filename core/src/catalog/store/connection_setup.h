#pragma once

#include <functional>

#include "base/sqlite/connection.h"

// What a connection to a catalog needs beyond plain SQLite. `CatalogConnection` comes with it.
namespace vorlen::catalog {

// Adds `vorlen_casefold(text)`, the full Unicode case folding. Anything but valid UTF-8 text makes
// the statement fail.
SqlResult<void> register_casefold(sqlite::Connection& db);

// Waits about five seconds for a lock, trying every millisecond: a writer for the write lock, a
// reader for the moment in which a connection that closes looks whether it is the last. SQLite's
// own time-out backs off to 100 ms, and so would miss the short gaps between a worker's batches.
void install_busy_handler(sqlite::Connection& db);

// Both of these, foreign keys, and the durability that the catalog is written with.
SqlResult<void> prepare_for_writing(sqlite::Connection& db);

// Runs `write` in one transaction that is on the disk when this returns. A writer otherwise syncs
// only at checkpoints, so a power cut can take its last commits, though never a file's integrity.
SqlResult<void> write_durably(sqlite::Connection& db,
                              const std::function<SqlResult<void>()>& write);

}  // namespace vorlen::catalog
