#pragma once

#include <span>
#include <variant>

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Applying what other devices logged in a cloud library, in log order.
namespace vorlen::catalog::sync {

struct Applied {
  std::int64_t cursor = 0;      // The library's log cursor afterwards.
  std::uint64_t conflicts = 0;  // Conflicts that the batch recorded.
};

// At least one entry waits; these are the first of them.
struct Held {
  std::string reason;
  std::int64_t seq = 0;
};

using ApplyOutcome = std::variant<Applied, Held>;

// Applies 1 to 100 consecutive entries in one transaction. An entry that cannot be applied yet is
// held, and the log goes on behind it; only a fault of the batch as a whole fails it.
SyncResult<ApplyOutcome> apply_incoming_batch(sqlite::Connection& db, std::string_view library,
                                              std::span<const LoggedOperation> entries);

// Merges one entry into its record and field, inside the batch's transaction. Answers whether
// the entry was a conflict.
SyncResult<bool> apply_one(sqlite::Connection& db, std::string_view library,
                           const LoggedOperation& entry);

// The operation that stands for a field's log version when no operation of it is remembered.
Operation rebuilt_from_log(std::string_view record, std::string_view field,
                           const struct LogVersion& logged, std::string_view kind);

}  // namespace vorlen::catalog::sync
