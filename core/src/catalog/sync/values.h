#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Last writer wins, field by field: which operation holds a field, what the catalog shows for it,
// and how a value reaches the catalog's own tables.
namespace vorlen::catalog::sync {

struct Merge {
  bool conflict = false;  // The operation was not made on top of the field's current version.
  bool wins = false;      // It takes the field.
};

Merge merge_step(const Operation& operation, const std::optional<Version>& current);

// What the catalog shows for a field that the log has not touched yet.
SyncResult<FieldValue> current_value(sqlite::Connection& db, std::string_view record,
                                     std::string_view field);

// Writes the operation's value into the catalog. Needs the apply guard, so that the edit emits
// nothing.
SyncResult<void> write_value(sqlite::Connection& db, const Operation& operation);

// The same, but a photo's cull and rotation go through the decision order.
SyncResult<void> apply_value(sqlite::Connection& db, std::string_view library,
                             const Operation& operation);
SyncResult<void> apply_photo_decision(sqlite::Connection& db, std::string_view library,
                                      std::string_view photo, const Operation& operation);

}  // namespace vorlen::catalog::sync
