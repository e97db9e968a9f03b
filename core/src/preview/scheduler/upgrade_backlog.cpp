/*
 * Keeps a persistent queue of pending upgrades in an SQLite table, one row per uid, which callers
 * page through and then settle. UpgradeBacklog holds only the path: its operations open a fresh
 * connection through connect, which brings the schema up to date first, so state is shared through
 * the database alone. An entry goes in as pending, then is deleted on completion or marked failed
 * after repeated failures. Updates about an attempt also match the file's size and modification
 * time, so a late result for an older version of the file leaves a newer entry alone.
 */
#include "preview/scheduler/upgrade_backlog.h"

#include <fmt/core.h>

#include "base/sqlite/connection.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using sqlite::Connection;

constexpr std::int64_t schema_version = 1;
constexpr int max_attempts = 3;
constexpr std::uint32_t nanos_per_second = 1'000'000'000;

// ALTER TABLE has no IF NOT EXISTS for columns, so the table is inspected first. Name and
// definition are pasted into the SQL as text, so pass only literals.
SqlResult<void> add_missing_column(Connection& db, std::string_view name,
                                   std::string_view definition) {
  const bool present = TRY(db.one<bool>(
      "SELECT EXISTS(SELECT 1 FROM pragma_table_info('pending_upgrade') WHERE name = ?1)", name));
  if (present) return {};
  return db.execute_batch(
      fmt::format("ALTER TABLE pending_upgrade ADD COLUMN {} {};", name, definition));
}

// The first backlogs had neither a version nor the last two columns.
SqlResult<void> create_schema(Connection& db) {
  // Takes the write lock before the columns are inspected. Two connections may both have read an
  // old version; the second then waits here, finds the columns present and adds nothing.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(db.execute_batch(R"(
      CREATE TABLE IF NOT EXISTS pending_upgrade (
        uid TEXT PRIMARY KEY, root_id INTEGER NOT NULL, relative_path TEXT NOT NULL,
        source_bytes INTEGER NOT NULL, modified_seconds INTEGER NOT NULL,
        modified_nanos INTEGER NOT NULL
      );)"));
  TRY(add_missing_column(db, "attempts", "INTEGER NOT NULL DEFAULT 0"));
  TRY(add_missing_column(db, "state", "TEXT NOT NULL DEFAULT 'pending'"));
  // Set in the same transaction as the tables, so the new version number is not visible without
  // the columns it promises.
  TRY(db.execute_batch(fmt::format("PRAGMA user_version = {};", schema_version)));
  return transaction.commit();
}

SqlResult<Connection> connect(const Path& path) {
  Connection db = TRY(Connection::open(path, sqlite::Access::create));
  db.set_busy_timeout(5s);
  const auto version = TRY(db.one<std::int64_t>("PRAGMA user_version"));
  if (version > schema_version) {
    return fail(sqlite::Error{.message = "the backlog was written by a newer version"});
  }
  if (version < schema_version) TRY(create_schema(db));
  return db;
}

// Runs `sql` with the entry's uid and identity as ?1 to ?4, and `more` after them.
template <class... More>
SchedulerResult<void> execute_for(const Path& path, const PendingUpgrade& upgrade,
                                  std::string_view sql, const More&... more) {
  const files::ContentStamp& identity = upgrade.identity;
  // SQLite integers are signed 64-bit, so a length of 2^63 or more cannot be stored and is refused
  // before the database is opened.
  if (!std::in_range<std::int64_t>(identity.length)) {
    return fail(SchedulerError::Kind::identity_out_of_range);
  }
  Connection db = TRY(connect(path));
  TRY(db.execute(sql, upgrade.uid, identity.length, identity.modified.seconds,
                 identity.modified.nanos, more...));
  return {};
}

}  // namespace

SchedulerResult<UpgradeBacklog> UpgradeBacklog::open(const PreviewStore& store) {
  const Path path = store.backlog_path();
  if (const auto folder = files::Dir::create_all(path.parent_path()); !folder) {
    return fail(StoreError(folder.error()));
  }
  TRY(connect(path));
  return UpgradeBacklog(path);
}

SchedulerResult<void> UpgradeBacklog::enqueue(const PendingUpgrade& upgrade) const {
  TRY(check_photo_names(upgrade.uid, upgrade.relative_path));
  // The column list follows the binding order of execute_for, with the extra values from ?5 on. A
  // conflict updates the row in place, so it keeps its rowid while its attempts start again from
  // 0, even if it had failed.
  return execute_for(path_, upgrade, R"(
      INSERT INTO pending_upgrade
        (uid, source_bytes, modified_seconds, modified_nanos, root_id, relative_path)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6)
      ON CONFLICT(uid) DO UPDATE SET root_id=excluded.root_id,
        relative_path=excluded.relative_path, source_bytes=excluded.source_bytes,
        modified_seconds=excluded.modified_seconds, modified_nanos=excluded.modified_nanos,
        attempts=0, state='pending')",
                     upgrade.root_id, upgrade.relative_path);
}

// Succeeds even when no row matches, as after the entry was replaced or removed.
SchedulerResult<void> UpgradeBacklog::complete(const PendingUpgrade& upgrade) const {
  return execute_for(path_, upgrade, R"(
      DELETE FROM pending_upgrade
      WHERE uid=?1 AND source_bytes=?2 AND modified_seconds=?3 AND modified_nanos=?4)");
}

SchedulerResult<void> UpgradeBacklog::record_failed_attempt(const PendingUpgrade& upgrade) const {
  // The right-hand sides see the old attempts value, hence attempts+1 in both. With a limit of 3,
  // failures take attempts to 1 and 2 as pending, then to 3 as failed.
  return execute_for(path_, upgrade, R"(
      UPDATE pending_upgrade SET attempts=attempts+1,
        state=CASE WHEN attempts+1 >= ?5 THEN 'failed' ELSE 'pending' END
      WHERE uid=?1 AND source_bytes=?2 AND modified_seconds=?3 AND modified_nanos=?4)",
                     max_attempts);
}

SchedulerResult<std::uint64_t> UpgradeBacklog::remove_uids(
    std::span<const std::string> uids) const {
  Connection db = TRY(connect(path_));
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Sums the rows deleted, so a repeated or unknown uid adds 0.
  std::uint64_t removed = 0;
  for (const std::string& uid : uids) {
    removed += TRY(db.execute("DELETE FROM pending_upgrade WHERE uid = ?1", uid));
  }
  TRY(transaction.commit());
  return removed;
}

// Pass the last rowid of one page to get the next; an empty page means nothing pending lies beyond
// it. An entry enqueued again keeps its old rowid, so a scan already past it won't meet it until
// it restarts.
SchedulerResult<std::vector<UpgradeBacklog::Row>> UpgradeBacklog::pending_after(
    std::int64_t rowid) const {
  Connection db = TRY(connect(path_));
  std::vector<Row> page = TRY(db.all<Row>(R"(
      SELECT rowid, root_id, uid, relative_path, source_bytes, modified_seconds, modified_nanos
      FROM pending_upgrade WHERE rowid > ?1 AND state='pending' AND attempts < ?2
      ORDER BY rowid LIMIT 256)",
                                          rowid, max_attempts));
  for (const Row& row : page) {
    // One bad row fails the whole page; valid values run from 0 to 999,999,999.
    if (row.upgrade.identity.modified.nanos >= nanos_per_second) {
      return fail(sqlite::Error{.message = "an entry's modification time is out of range"});
    }
  }
  return page;
}

SchedulerResult<std::uint64_t> UpgradeBacklog::count() const {
  Connection db = TRY(connect(path_));
  return TRY(db.one<std::uint64_t>("SELECT COUNT(*) FROM pending_upgrade WHERE state='pending'"));
}

// Cheap estimate that neither creates nor migrates the database and waits at most briefly for a
// lock. The inner LIMIT stops the scan, so 5,000 pending entries are reported as 1000; count()
// gives the exact number.
SqlResult<std::uint32_t> pending_upgrade_count(const PreviewStore& store) {
  if (!files::stat_path(store.backlog_path())) return 0;
  Connection db = TRY(Connection::open(store.backlog_path(), sqlite::Access::read_only));
  db.set_busy_timeout(25ms);
  return db.one<std::uint32_t>(
      "SELECT count(*) FROM (SELECT 1 FROM pending_upgrade WHERE state='pending' LIMIT 1000)");
}

}  // namespace vorlen::preview
