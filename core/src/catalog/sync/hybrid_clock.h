#pragma once

#include "base/clock.h"
#include "base/sqlite/connection.h"

namespace vorlen::catalog::sync {

// Milliseconds since 1970, and a counter that orders what happens within one of them.
struct ClockReading {
  std::int64_t wall = 0;
  std::int64_t count = 0;

  bool operator==(const ClockReading&) const = default;
};

struct ClockTick {
  ClockReading now;
  std::int64_t device_order = 0;  // The last `ord` that this installation used.
};

// Moves the catalog's clock past its own last reading and past `observed`, the version of an
// operation from the log, whatever the system's clock does. Needs the write transaction.
SqlResult<ClockTick> advance_clock(sqlite::Connection& db, ClockReading observed = {},
                                   const Clock& clock = system_clock());

// Starts afresh for `device`, which the catalog now signs for, at the newest version that the
// catalog knows. Its orders go on past every one of its operations that the catalog has queued or
// applied, so that a device that had the catalog before never issues an id twice.
SqlResult<void> reset_clock(sqlite::Connection& db, std::string_view device);

// Keeps the orders of `device`, when the catalog signs for it, past `ord`, or else past every one
// of its operations that the catalog has queued or applied. A catalog restored from a backup, or
// a copy of one, would otherwise issue ids that the cloud holds already, and lose what they carry.
SqlResult<void> keep_order_past(sqlite::Connection& db, std::string_view device,
                                std::optional<std::int64_t> ord = std::nullopt);

}  // namespace vorlen::catalog::sync
