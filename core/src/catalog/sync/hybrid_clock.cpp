/*
 * Keeps the catalog's hybrid clock in the single row of `sync_local_state`, next to the last
 * device order and a clock offset. Advancing reads that row, computes a later reading and writes
 * it back, while a reset or an order bump derives its numbers from the version, queue and applied
 * tables. An advance only reports the last order used; the order moves on when an operation is
 * queued.
 */
#include "catalog/sync/hybrid_clock.h"

#include <algorithm>
#include <limits>

namespace vorlen::catalog::sync {
namespace {

struct ClockRow {
  ClockReading last;
  std::int64_t device_order = 0;
  std::int64_t offset = 0;
};

// Of a sum whose first term is not negative.
std::int64_t saturating_add(std::int64_t base, std::int64_t step) {
  // Comparing the step with the room left keeps the sum itself from overflowing. A negative step
  // passes through unchanged, so a negative offset still sets the time back.
  return base + std::min(step, std::numeric_limits<std::int64_t>::max() - base);
}

ClockReading next_reading(ClockReading last, ClockReading observed, std::int64_t physical) {
  // With last {100, 3}, observed {100, 7} and physical 90 the result is {100, 8}. With physical
  // 120 it is {120, 0}, because neither earlier reading shares that wall.
  ClockReading next{std::max({last.wall, observed.wall, physical, std::int64_t{0}}), 0};
  for (const ClockReading& earlier : {last, observed}) {
    if (earlier.wall != next.wall) continue;
    next.count = std::max(next.count, saturating_add(earlier.count, 1));
  }
  return next;
}

}  // namespace

SqlResult<ClockTick> advance_clock(sqlite::Connection& db, ClockReading observed,
                                   const Clock& clock) {
  const ClockRow row = TRY(db.optional<ClockRow>(R"(
      SELECT hlc_wall_ms, hlc_counter, device_order, clock_offset_ms
      FROM sync_local_state WHERE singleton = 1)"))
                           .value_or(ClockRow());
  // Clamped because `saturating_add` needs a first term that is not negative.
  const std::int64_t now_ms = std::max<std::int64_t>(clock.unix_millis(), 0);
  const ClockReading next = next_reading(row.last, observed, saturating_add(now_ms, row.offset));
  // The update names only the two clock columns, so the device order and the offset survive.
  TRY(db.execute(R"(
      INSERT INTO sync_local_state (singleton, hlc_wall_ms, hlc_counter) VALUES (1, ?1, ?2)
      ON CONFLICT DO UPDATE SET hlc_wall_ms = ?1, hlc_counter = ?2)",
                 next.wall, next.count));
  return ClockTick{next, row.device_order};
}

namespace {

SqlResult<std::int64_t> highest_order(sqlite::Connection& db, std::string_view device) {
  // An id is the device, a colon and the order.
  return db.one<std::int64_t>(R"(
      SELECT COALESCE(MAX(used), 0) FROM (
        SELECT MAX(device_order) AS used FROM sync_outgoing_operations WHERE device_id = ?1
        UNION ALL
        SELECT MAX(CAST(substr(operation_id, length(?1) + 2) AS INTEGER))
        FROM sync_applied_operations WHERE operation_id > ?1 || ':' AND operation_id < ?1 || ';'
        UNION ALL
        SELECT MAX(CAST(substr(operation_id, length(?1) + 2) AS INTEGER))
        FROM sync_field_versions WHERE device_id = ?1))",
                              device);
}

}  // namespace

SqlResult<void> reset_clock(sqlite::Connection& db, std::string_view device) {
  const ClockReading newest = TRY(db.optional<ClockReading>(R"(
      SELECT hlc_wall_ms, hlc_counter FROM sync_field_versions
      ORDER BY hlc_wall_ms DESC, hlc_counter DESC LIMIT 1)"))
                                  .value_or(ClockReading());
  const std::int64_t used = TRY(highest_order(db, device));
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO sync_local_state
        (singleton, hlc_wall_ms, hlc_counter, device_order, clock_offset_ms)
      VALUES (1, ?1, ?2, ?3, 0))",
                 newest.wall, newest.count, used));
  return {};
}

SqlResult<void> keep_order_past(sqlite::Connection& db, std::string_view device,
                                std::optional<std::int64_t> ord) {
  if (!TRY(
          db.one<bool>("SELECT EXISTS (SELECT 1 FROM sync_device WHERE device_id = ?1)", device))) {
    return {};
  }
  const std::int64_t used = ord ? *ord : TRY(highest_order(db, device));
  // The comparison lets the order only rise; a smaller `ord` changes nothing.
  TRY(db.execute(R"(
      UPDATE sync_local_state SET device_order = ?1 WHERE singleton = 1 AND device_order < ?1)",
                 used));
  return {};
}

}  // namespace vorlen::catalog::sync
