#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Which operation, of whichever device, a photo's cull and rotation come from. It is kept even for
// photos that sync nowhere: they may start to, and undo tells by it whether a photo has changed.
namespace vorlen::catalog::sync::decision_order {

// The newest decision remembered for a card record, or for either file of a photo.
SyncResult<std::optional<Operation>> current(sqlite::Connection& db, std::string_view uid,
                                             std::string_view field);

// Whether the photo is to show `operation`: it must be newer than the current decision and, if it
// is an undo, be based on it.
SyncResult<bool> accept(sqlite::Connection& db, std::string_view uid, const Operation& operation);

SyncResult<void> remember(sqlite::Connection& db, std::string_view record,
                          const Operation& operation);

// The decision that the cloud's log holds, which a pending one may overlay.
SyncResult<void> remember_log(sqlite::Connection& db, const Operation& operation);
SyncResult<std::optional<Operation>> logged(sqlite::Connection& db, std::string_view record,
                                            std::string_view field);

// A decision of this computer that lost to the log before it was sent, with what beat it.
struct DecisionConflict {
  std::string library;
  Operation previous;
  Operation incoming;
  Conflict conflict;
};
JSON_RECORD(DecisionConflict, library, previous, incoming, conflict);

// Gives up this computer's pending decision for the logged one, and keeps the conflict.
SyncResult<void> withdraw_pending(sqlite::Connection& db, std::string_view library,
                                  std::string_view photo, std::string_view field,
                                  const Operation& queued, const Operation& logged);

// Shows a card decision's value on the photo that it was matched to, under the decision order.
// With `refresh`, only where the photo's decision already comes from that card.
SyncResult<void> project(sqlite::Connection& db, std::string_view library, std::string_view photo,
                         std::string_view card, std::string_view field, const FieldValue& value,
                         bool refresh);

// Keeps a decision that an undo replaces. The first record of it stays.
SyncResult<void> remember_undo_target(sqlite::Connection& db, const Operation& operation);

// The id under which a decision was first made. Publishing an offline decision gives it a new
// operation id, but leaves it the same decision.
SyncResult<std::string> history_id(sqlite::Connection& db, std::string_view operation_id);

}  // namespace vorlen::catalog::sync::decision_order
