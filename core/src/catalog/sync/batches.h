#pragma once

#include <span>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Sending this installation's queued operations, and what the cloud answers.
namespace vorlen::catalog::sync {

inline constexpr std::size_t max_send_batch = 500;

// The oldest unacknowledged operations of the bound device, in device order: a retry sends the
// same ones again. Where the catalog's drive keeps no time of birth, only those signed before this
// connection was last bound.
SyncResult<std::vector<Operation>> take_outgoing_batch(sqlite::Connection& db,
                                                       std::string_view library, std::size_t limit);

// Records (operation id, log sequence) pairs, all or none. Repeating a receipt changes nothing;
// a receipt never moves an operation to another place in the log.
SyncResult<void> mark_acknowledged(sqlite::Connection& db, std::string_view library,
                                   std::span<const std::pair<std::string, std::int64_t>> receipts);

// Stamps every unacknowledged operation anew on the cloud's clock, newer than anything the
// catalog knows, keeping their order and the bases between them.
SyncResult<void> resynchronize_clock(sqlite::Connection& db, std::int64_t cloud_wall_ms,
                                     const Clock& clock = system_clock());

}  // namespace vorlen::catalog::sync
