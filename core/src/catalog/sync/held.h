#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Where a cloud library's log stands in this catalog: the cursor below which everything is dealt
// with, the processed head up to which everything is applied or held, and the held entries, which
// markers in `settings` index by record and field.
namespace vorlen::catalog::sync {

inline constexpr std::string_view missing_record_reason = "record is missing";
inline constexpr std::string_view waits_for_held_reason =
    "invalid operation: field waits for earlier held operation";
inline constexpr std::int64_t max_unresolved = 50'000;

struct HeldBatch {
  std::int64_t first_seq = 0;
  std::string reason;
  std::vector<LoggedOperation> operations;
};

std::string held_field_prefix(std::string_view library, std::string_view record,
                              std::string_view field);
std::string held_field_key(std::string_view library, const Operation& entry, std::int64_t seq);
std::string missing_record_key(std::string_view library, std::string_view record, std::int64_t seq);

SqlResult<std::int64_t> log_cursor(sqlite::Connection& db, std::string_view library);
SqlResult<void> save_log_cursor(sqlite::Connection& db, std::string_view library,
                                std::int64_t cursor);
// Entries beyond the cursor that were applied out of order or are held.
SqlResult<std::int64_t> unresolved_count(sqlite::Connection& db, std::string_view library,
                                         std::int64_t cursor);
// Moves the cursor over every following sequence that has been applied.
SqlResult<std::int64_t> sweep_cursor(sqlite::Connection& db, std::string_view library,
                                     std::int64_t cursor);

// Rebuilt, with the markers of the held entries, when it was never stored.
SyncResult<std::int64_t> processed_head(sqlite::Connection& db, std::string_view library,
                                        std::int64_t cursor);
SyncResult<void> save_processed_head(sqlite::Connection& db, std::string_view library,
                                     std::int64_t head);

SyncResult<std::optional<HeldBatch>> held_batch_at(sqlite::Connection& db, std::string_view library,
                                                   std::int64_t first_seq);
// At most 100 each, in ascending order.
SyncResult<std::vector<std::int64_t>> held_missing_record_sequences(sqlite::Connection& db,
                                                                    std::string_view library,
                                                                    std::string_view record);
SyncResult<std::vector<std::int64_t>> held_following_field_sequences(sqlite::Connection& db,
                                                                     std::string_view library,
                                                                     std::string_view record,
                                                                     std::string_view field,
                                                                     std::int64_t after);

// Applies a held entry again and, once it applies, the entries of its field held behind it.
SyncResult<void> reapply_held(sqlite::Connection& db, std::string_view library,
                              std::int64_t first_seq);

SqlResult<void> set_marker(sqlite::Connection& db, std::string_view key);
SqlResult<void> clear_marker(sqlite::Connection& db, std::string_view key);

}  // namespace vorlen::catalog::sync
