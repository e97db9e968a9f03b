#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Decisions made while a photo synced nowhere, sent once its shoot starts syncing: as this
// installation's operations, with the times they were made, and undos still pointing at what they
// undid.
namespace vorlen::catalog::sync {

// Queues the offline decision, and the offline decisions that its undos lean on, oldest first.
// Publishing it again answers the same copy. Inside the caller's transaction.
SyncResult<Operation> publish_offline_decision(sqlite::Connection& db, std::string_view library,
                                               std::string_view record, const Operation& decision);

SyncResult<std::optional<Operation>> published_decision(sqlite::Connection& db,
                                                        std::string_view operation_id);
// The decision as the cloud knows it.
SyncResult<Operation> shared_decision(sqlite::Connection& db, const Operation& decision);

// Tells the cloud the photo's decision when its shoot starts syncing: the offline one, published,
// or else its current value.
SyncResult<void> emit_existing_photo_decision(sqlite::Connection& db, std::string_view photo,
                                              std::string_view field, const FieldValue& value);

}  // namespace vorlen::catalog::sync
