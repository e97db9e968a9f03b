#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// The queue of operations that wait to be sent, or to come back through the cloud's log.
namespace vorlen::catalog::sync {

// The columns of `sync_outgoing_operations` that `operation_row` reads.
inline constexpr std::string_view operation_columns =
    "operation_id, device_id, device_order, record_uid, field, kind, value_json, hlc_wall_ms, "
    "hlc_counter, base_hlc_wall_ms, base_hlc_counter, base_operation_id";

SqlResult<Operation> operation_row(sqlite::Statement& statement);

// Adds an operation of this installation, whose `ord` is thereby used up.
SqlResult<void> enqueue(sqlite::Connection& db, std::string_view library,
                        const Operation& operation);

// This installation's newest queued operation for a field, acknowledged or not.
SqlResult<std::optional<Operation>> pending_operation(sqlite::Connection& db,
                                                      std::string_view library,
                                                      std::string_view record,
                                                      std::string_view field);

// Whether a queued operation will still decide its field, given the field's version in the log.
// An undo does only if what it undoes does.
SyncResult<bool> pending_overlay_wins(sqlite::Connection& db, std::string_view library,
                                      Operation queued, const std::optional<Version>& logged);

}  // namespace vorlen::catalog::sync
