/*
 * Writes operations to `sync_outgoing_operations`, reads them back, and judges whether a queued
 * one still outranks the log. Writing and reading share the column list `operation_columns`, so
 * the insert's arguments, the row struct and that list must keep the same order. The overlay check
 * follows an undo to the queued operation it undoes, one lookup per step.
 */
#include "catalog/sync/outgoing.h"

#include <fmt/core.h>

#include "catalog/sync/records.h"

namespace vorlen::catalog::sync {
namespace {

// Bounds the walk in `pending_overlay_wins`, so a long or circular chain of undos ends in an error
// instead of looping.
constexpr int max_undo_chain = 500;

struct OutgoingRow {
  std::string id;
  std::string device;
  std::int64_t ord;
  std::string record;
  std::string field;
  std::string kind;
  std::string value_json;
  std::int64_t wall;
  std::int64_t count;
  std::optional<std::int64_t> base_wall;
  std::optional<std::int64_t> base_count;
  std::optional<std::string> base_id;
};

// `condition` is pasted into the SQL as its last part, so it may end in ORDER BY and LIMIT. Values
// belong in `args`: the first three are library, record and field, and a condition's own
// parameters start at ?4. Only the first row is read.
template <class... Args>
SqlResult<std::optional<Operation>> first_queued(sqlite::Connection& db, std::string_view condition,
                                                 const Args&... args) {
  // The unary plus keeps the search on the index by record and field, however long the queue is.
  sqlite::Statement statement = TRY(db.query(fmt::format(R"(
      SELECT {} FROM sync_outgoing_operations
      WHERE +cloud_library_uid = ?1 AND record_uid = ?2 AND field = ?3 AND {})",
                                                         operation_columns, condition),
                                             args...));
  if (!TRY(statement.step())) return std::optional<Operation>();
  return std::optional(TRY(operation_row(statement)));
}

}  // namespace

SqlResult<Operation> operation_row(sqlite::Statement& statement) {
  const OutgoingRow row = TRY(statement.row<OutgoingRow>());
  std::optional<Version> base;
  // A base is either complete or absent. A partial one is an error, since reading it as "no base"
  // would change what an undo refers to.
  if (row.base_wall && row.base_count && row.base_id) {
    base = Version{*row.base_wall, *row.base_count, *row.base_id};
  } else if (row.base_wall || row.base_count || row.base_id) {
    return fail(sqlite::Error{0, "a queued operation has only part of a base version"});
  }
  const FieldValue value = TRY(read_value_json(row.value_json));
  return Operation{row.id,   row.device, row.ord, row.record, row.field,
                   row.kind, value,      base,    row.wall,   row.count};
}

SqlResult<void> enqueue(sqlite::Connection& db, std::string_view library, const Operation& op) {
  static const std::string sql = fmt::format(R"(
      INSERT INTO sync_outgoing_operations (cloud_library_uid, {}, queued_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, datetime('now')))",
                                             operation_columns);
  // The vector fills ?11 to ?13, the three base columns, and stays all null when the operation has
  // no base.
  std::vector<sqlite::Value> base(3, nullptr);
  if (op.base) base = {op.base->wall, op.base->count, op.base->id};
  TRY(db.execute(sql, library, op.id, op.device, op.ord, op.record, op.field, op.kind,
                 json::write(op.value), op.wall, op.count, base));
  // The next order is read as `device_order + 1`, so this has to commit together with the insert,
  // or an id could be issued twice. The value is set without a comparison, so operations must be
  // queued in rising order.
  TRY(db.execute("UPDATE sync_local_state SET device_order = ?1 WHERE singleton = 1", op.ord));
  return {};
}

SqlResult<std::optional<Operation>> pending_operation(sqlite::Connection& db,
                                                      std::string_view library,
                                                      std::string_view record,
                                                      std::string_view field) {
  // Without a row in `sync_device` the subquery is null and nothing matches.
  return first_queued(db, R"(+device_id = (SELECT device_id FROM sync_device WHERE singleton = 1)
                             ORDER BY device_order DESC LIMIT 1)",
                      library, record, field);
}

SyncResult<bool> pending_overlay_wins(sqlite::Connection& db, std::string_view library,
                                      Operation queued, const std::optional<Version>& logged) {
  // Say the log is at wall 10, and the queue holds a set at 20 and an undo at 30 based on it. The
  // undo is newer but its base is not the logged version, so the set is examined next, and it
  // wins. With the log at 25 the set loses, and the undo loses with it.
  for (int step = 0; step < max_undo_chain; ++step) {
    // An empty `logged` ranks below every version. An equal version does not win, as the log
    // already has it.
    if (queued.version() <= logged) return false;
    if (queued.kind != kinds::undo || queued.base == logged) return true;
    if (!queued.base) return false;
    auto undone = TRY(first_queued(db, "operation_id = ?4", library, queued.record, queued.field,
                                   queued.base->id));
    // The target must still carry the exact version that the undo saw, not just its id.
    if (!undone || undone->version() != queued.base) return false;
    queued = std::move(*undone);
  }
  return fail(SyncError::invalid("pending undo dependency limit"));
}

}  // namespace vorlen::catalog::sync
