/*
 * Keeps a counter in a temporary table of the connection, raised by temporary triggers on the
 * tables that burst grouping depends on. `install_grouping_revision` must come first, since the
 * other two functions need its table. As the table takes part in transactions, a rollback takes
 * the count back too.
 */
#include "catalog/store/grouping_revision.h"

#include <fmt/core.h>

#include <array>

namespace vorlen::catalog {
namespace {

struct WatchedTable {
  std::string_view name;
  std::string_view updates;
};

// For `images` only the listed columns count, so setting `cull` leaves the revision alone. SQLite
// goes by the columns that the statement sets: writing the same value again counts too.
constexpr std::array<WatchedTable, 4> watched_tables = {{
    {"images",
     "UPDATE OF id, uid, capture_ts, missing_since, pair_image_id, source_pair_uid, origin"},
    {"image_meta", "UPDATE"},
    {"shoot_images", "UPDATE"},
    {"group_best_choices", "UPDATE"},
}};

SqlResult<void> watch(sqlite::Connection& db, std::string_view table, std::string_view name,
                      std::string_view event) {
  // SQLite fires a trigger once per row, so an update of three rows adds 3. The body names the
  // counter without `temp.`, as SQLite allows no qualified table there.
  return db.execute_batch(fmt::format(R"(
      CREATE TEMP TRIGGER burst_revision_{0}_{1} AFTER {2} ON main.{0}
      BEGIN UPDATE burst_grouping_revision SET revision = revision + 1; END;)",
                                      table, name, event));
}

}  // namespace

SqlResult<void> install_grouping_revision(sqlite::Connection& db) {
  TRY(db.execute_batch(R"(
      CREATE TEMP TABLE burst_grouping_revision (generation TEXT NOT NULL, revision INTEGER NOT NULL);
      INSERT INTO burst_grouping_revision VALUES (hex(randomblob(16)), 0);)"));
  for (const WatchedTable& table : watched_tables) {
    TRY(watch(db, table.name, "insert", "INSERT"));
    TRY(watch(db, table.name, "delete", "DELETE"));
    TRY(watch(db, table.name, "update", table.updates));
  }
  return {};
}

SqlResult<GroupingRevision> grouping_revision(sqlite::Connection& db) {
  return db.one<GroupingRevision>("SELECT generation, revision FROM temp.burst_grouping_revision");
}

SqlResult<void> bump_grouping_revision(sqlite::Connection& db) {
  return db.execute_batch("UPDATE temp.burst_grouping_revision SET revision = revision + 1");
}

}  // namespace vorlen::catalog
