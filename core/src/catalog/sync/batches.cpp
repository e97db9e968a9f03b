/*
 * Moves this installation's queued operations through sending, acknowledgement and restamping,
 * with the table sync_outgoing_operations as the state that ties the steps together. A row without
 * acknowledged_seq is still pending: it can be taken for a batch and gets a new stamp when the
 * clock is set again. A receipt fills in the sequence, after which the row counts as known to the
 * log and its stamp is one that new stamps must exceed. Each entry point first calls for a bound
 * device, so a connection that was never bound gets an error, not an empty result.
 */
#include "catalog/sync/batches.h"

#include <fmt/core.h>

#include <limits>
#include <map>

#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/stored_json.h"

namespace vorlen::catalog::sync {
namespace {

// Stops at the largest value instead of overflowing, which would be undefined for signed integers.
// The step must not be negative, or the subtraction in the test could itself overflow.
std::int64_t saturating_add(std::int64_t base, std::int64_t step) {
  return base > std::numeric_limits<std::int64_t>::max() - step
             ? std::numeric_limits<std::int64_t>::max()
             : base + step;
}

// Ordered by wall first and count second, as the query in first_stamp sorts them.
struct Stamp {
  std::int64_t wall;
  std::int64_t count;
};

// A base moves only if its operation was restamped earlier in the same run. A base that is already
// acknowledged, or that another device made, is not in the map and keeps its version.
void restamp(Operation& op, Stamp stamp, const std::map<std::string, Stamp>& restamped) {
  op.wall = stamp.wall;
  op.count = stamp.count;
  if (op.base) {
    if (const auto base = restamped.find(op.base->id); base != restamped.end()) {
      op.base->wall = base->second.wall;
      op.base->count = base->second.count;
    }
  }
}

// Newer than anything the catalog knows, on the cloud's clock.
SqlResult<Stamp> first_stamp(sqlite::Connection& db, std::int64_t cloud_wall_ms) {
  Stamp first{cloud_wall_ms, 0};
  // What the log holds of ours counts as known even before it comes back, or a new edit could be
  // stamped older than one that the log already has.
  if (const auto newest = TRY(db.optional<std::pair<std::int64_t, std::int64_t>>(R"(
          SELECT hlc_wall_ms, hlc_counter FROM (
            SELECT hlc_wall_ms, hlc_counter FROM sync_field_versions
            UNION ALL
            SELECT hlc_wall_ms, hlc_counter FROM sync_outgoing_operations
            WHERE acknowledged_seq IS NOT NULL)
          ORDER BY hlc_wall_ms DESC, hlc_counter DESC LIMIT 1)"))) {
    first.wall = std::max(cloud_wall_ms, newest->first);
    // With the cloud at 1000, a newest stamp of (1200, 7) gives (1200, 8), while (900, 7) gives
    // (1000, 0). Equal walls count on too: (1000, 3) gives (1000, 4).
    first.count = newest->first >= cloud_wall_ms ? saturating_add(newest->second, 1) : 0;
  }
  return first;
}

}  // namespace

SyncResult<std::vector<Operation>> take_outgoing_batch(sqlite::Connection& db,
                                                       std::string_view library,
                                                       std::size_t limit) {
  // Called for its failure alone: the query below reads temp.sync_bound_device, which exists only
  // once the connection is bound. A null sendable_to there compares device_order with itself and
  // so holds nothing back.
  TRY(bound_device(db));
  sqlite::Statement statement =
      TRY(db.query(fmt::format(R"(
      SELECT {} FROM sync_outgoing_operations
      WHERE cloud_library_uid = ?1 AND acknowledged_seq IS NULL
        AND device_id = (SELECT device_id FROM sync_device WHERE singleton = 1)
        AND device_order <= COALESCE((SELECT sendable_to FROM temp.sync_bound_device), device_order)
      ORDER BY device_order LIMIT ?2)",
                               operation_columns),
                   library, static_cast<std::int64_t>(std::min(limit, max_send_batch))));
  std::vector<Operation> batch;
  while (TRY(statement.step())) batch.push_back(TRY(operation_row(statement)));
  return batch;
}

SyncResult<void> mark_acknowledged(sqlite::Connection& db, std::string_view library,
                                   std::span<const std::pair<std::string, std::int64_t>> receipts) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(bound_device(db));
  for (const auto& [id, seq] : receipts) {
    if (seq <= 0) return fail(SyncError::invalid("receipt sequence"));
    // The outer optional tells whether this device has the operation queued, the inner one whether
    // it already has a sequence. A receipt repeated within one call finds the sequence that its
    // first occurrence wrote.
    const auto row = TRY(db.optional<std::optional<std::int64_t>>(R"(
        SELECT acknowledged_seq FROM sync_outgoing_operations
        WHERE cloud_library_uid = ?1 AND operation_id = ?2
          AND device_id = (SELECT device_id FROM sync_device WHERE singleton = 1))",
                                                                  library, id));
    if (row && !*row) {
      TRY(
          db.execute("UPDATE sync_outgoing_operations SET acknowledged_seq = ?2 WHERE operation_id "
                     "= ?1",
                     id, seq));
    } else if (row) {
      // No queued row is left to check, so the receipt must agree with the applied operations. An
      // operation missing there compares unequal to any sequence and fails as well.
      if (**row != seq) return fail(SyncError::invalid("receipt sequence changed"));
    } else if (TRY(db.optional<std::int64_t>(
                   "SELECT log_seq FROM sync_applied_operations WHERE cloud_library_uid = ?1 AND "
                   "operation_id = ?2",
                   library, id)) != seq) {
      return fail(SyncError::invalid("unknown receipt"));
    }
  }
  TRY(transaction.commit());
  return {};
}

SyncResult<void> resynchronize_clock(sqlite::Connection& db, std::int64_t cloud_wall_ms,
                                     const Clock& clock) {
  if (cloud_wall_ms <= 0) return fail(SyncError::invalid("cloud clock"));
  // The write lock is taken before the pending rows are read, so no other connection can queue an
  // operation in between that would keep its old stamp.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const std::string device = TRY(bound_device(db));
  sqlite::Statement statement = TRY(db.query(fmt::format(R"(
      SELECT {} FROM sync_outgoing_operations
      WHERE device_id = ?1 AND acknowledged_seq IS NULL ORDER BY device_order)",
                                                         operation_columns),
                                             device));
  // Read to the end before the loop updates the same table. The rows are of every library, since
  // one clock serves them all.
  std::vector<Operation> pending;
  while (TRY(statement.step())) pending.push_back(TRY(operation_row(statement)));

  const Stamp first = TRY(first_stamp(db, cloud_wall_ms));

  std::map<std::string, Stamp> restamped;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Operation& op = pending[i];
    // All share one wall and count up in device order: from (1200, 8), three operations get counts
    // 8, 9 and 10.
    const Stamp stamp{first.wall, saturating_add(first.count, static_cast<std::int64_t>(i))};
    const std::optional<Version> old_base = op.base;
    restamp(op, stamp, restamped);
    // False where there is no base or it kept its version. Nulls are then bound and COALESCE
    // leaves the columns as they are.
    const bool base_moved = op.base != old_base;
    TRY(db.execute(R"(
        UPDATE sync_outgoing_operations
        SET hlc_wall_ms = ?2, hlc_counter = ?3,
            base_hlc_wall_ms = COALESCE(?4, base_hlc_wall_ms),
            base_hlc_counter = COALESCE(?5, base_hlc_counter)
        WHERE operation_id = ?1)",
                   op.id, stamp.wall, stamp.count,
                   base_moved ? sqlite::Value(op.base->wall) : sqlite::Value(nullptr),
                   base_moved ? sqlite::Value(op.base->count) : sqlite::Value(nullptr)));

    // The remembered copy has to carry the same stamp as the queue, since accept compares versions
    // with it. If another operation holds the decision by now, it is left alone.
    if (auto decision = TRY(decision_order::current(db, op.record, op.field));
        decision && decision->id == op.id) {
      restamp(*decision, stamp, restamped);
      TRY(decision_order::remember(db, op.record, *decision));
    }
    // A differing history id means that the decision was published under a new operation id, and a
    // further copy is kept under the first one. If that copy is absent or names another operation,
    // the whole restamping fails.
    const std::string history = TRY(decision_order::history_id(db, op.id));
    if (history != op.id) {
      const std::string key = "companion.published-decision.v1." + history;
      auto published = TRY(load<Operation>(db, key, "published decision"));
      if (!published || published->id != op.id) {
        return fail(SyncError::invalid("published decision identity"));
      }
      restamp(*published, stamp, restamped);
      TRY(db.execute("UPDATE settings SET value = ?2 WHERE key = ?1", key,
                     json::write(*published)));
    }
    // Entered only after the operation is done, for later ones that are based on it. This relies
    // on device order putting a base before what builds on it.
    restamped[op.id] = stamp;
  }

  // What to add to the local clock to get the cloud's: 10000 there and 9400 here give 600.
  const std::int64_t offset = cloud_wall_ms - clock.unix_millis();
  // The stored counter lies past the last one handed out: 11 after counts 8 to 10.
  TRY(db.execute(R"(
      INSERT INTO sync_local_state (singleton, hlc_wall_ms, hlc_counter, clock_offset_ms)
      VALUES (1, ?1, ?2, ?3)
      ON CONFLICT (singleton) DO UPDATE SET hlc_wall_ms = excluded.hlc_wall_ms,
        hlc_counter = excluded.hlc_counter, clock_offset_ms = excluded.clock_offset_ms)",
                 first.wall, saturating_add(first.count, static_cast<std::int64_t>(pending.size())),
                 offset));
  TRY(transaction.commit());
  return {};
}

}  // namespace vorlen::catalog::sync
