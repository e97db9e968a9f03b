#pragma once

#include "base/json/value.h"
#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// What reaches this catalog without being an operation of the log: the current values of a
// record that joined what it follows, and the stretches of the log that concern other shoots.
namespace vorlen::catalog::sync {

// Installs the decisions of a joined photo that this catalog already knows of. False when the
// photo is not in the catalog.
SyncResult<bool> receive_native_snapshot(sqlite::Connection& db, std::string_view library,
                                         std::string_view photo, const json::Value& snapshot);

// One field of a card decision from the cloud's listing of cards, in the caller's transaction.
SyncResult<void> install_card_snapshot_field(sqlite::Connection& db, std::string_view library,
                                             std::string_view card, std::string_view field,
                                             const FieldValue& value, const Version& version);

// Lets the cursor pass `from` to `to` (at most 100 sequences), which concern records that this
// catalog does not follow.
SyncResult<void> advance_unsubscribed_gap(sqlite::Connection& db, std::string_view library,
                                          std::int64_t from, std::int64_t to);

// Offers every decision known for the photo's field to the decision order again: the log's, and
// those of card decisions matched to it. Inside the caller's transaction.
SyncResult<void> reconcile_known_decisions(sqlite::Connection& db, std::string_view library,
                                           std::string_view photo, std::string_view field);

// The operation that holds a card record's field: this device's queued one while it shows over
// the log, else the log's.
SyncResult<std::optional<Operation>> card_decision_operation(sqlite::Connection& db,
                                                             std::string_view library,
                                                             std::string_view card,
                                                             std::string_view field);

}  // namespace vorlen::catalog::sync
