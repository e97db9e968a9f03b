#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// What the catalog knows about a record: who speaks for it, where it syncs and what the log said.
namespace vorlen::catalog::sync {

// The uid that carries a photo's fields, which is its owner's. Any other uid stands for itself.
SqlResult<std::string> canonical_record(sqlite::Connection& db, std::string_view uid);

// The cloud library with which this field of the record syncs, if any.
SyncResult<std::optional<std::string>> subscribed_library(sqlite::Connection& db,
                                                          std::string_view record,
                                                          std::string_view field);

// Whether a shoot that this field concerns is still taking in what other devices changed.
SqlResult<bool> is_catching_up(sqlite::Connection& db, std::string_view record,
                               std::string_view field);

// The write that holds a field in the cloud's log.
struct LogVersion {
  Version version;
  std::string device;
  FieldValue value;
};

SqlResult<std::optional<LogVersion>> log_version(sqlite::Connection& db, std::string_view record,
                                                 std::string_view field);
SqlResult<void> store_log_version(sqlite::Connection& db, const Operation& operation);

// The value that a `value_json` column holds.
SqlResult<FieldValue> read_value_json(std::string_view text);

}  // namespace vorlen::catalog::sync
