/*
 * Keeps decisions as JSON under keys made of record and field, and settles which of them a photo
 * shows. Reading goes through current, which compares the versions kept for both files of a pair;
 * accept builds on it to judge an incoming operation, while remember writes without judging. What
 * the log holds has a key of its own, so that a pending decision can stand over it and be
 * withdrawn in its favour. No function here opens a transaction, so a caller that needs several
 * steps to hold together must have one open.
 */
#include "catalog/sync/decision_order.h"

#include <fmt/core.h>

#include "base/uuid.h"
#include "catalog/store/logical_photo.h"
#include "catalog/sync/snapshot.h"
#include "catalog/sync/stored_json.h"
#include "catalog/sync/values.h"

namespace vorlen::catalog::sync::decision_order {
namespace {

std::string decision_key(std::string_view record, std::string_view field) {
  return fmt::format("companion.decision.v1.{}.{}", record, field);
}

std::string log_key(std::string_view record, std::string_view field) {
  return fmt::format("companion.decision-log.v1.{}.{}", record, field);
}

// Both files of a pair, since each may have been decided before they were paired.
SqlResult<std::vector<std::string>> records_of(sqlite::Connection& db, std::string_view uid) {
  // The photo is looked up through its owner, so the uid of either file gives the same records.
  static const std::string sql = logical_sql(R"(
      SELECT i.uid, p.uid {owner_join}
      WHERE i.id = ({owner_of} (SELECT id FROM images WHERE uid = ?1)))");
  const auto photo = TRY(db.optional<std::pair<std::string, std::optional<std::string>>>(sql, uid));
  // A uid that matches no image, as that of a card record, stands for itself alone.
  if (!photo) return std::vector{std::string(uid)};
  if (!photo->second) return std::vector{photo->first};
  return std::vector{photo->first, *photo->second};
}

}  // namespace

SyncResult<std::optional<Operation>> current(sqlite::Connection& db, std::string_view uid,
                                             std::string_view field) {
  std::optional<Operation> newest;
  const std::vector<std::string> records = TRY(records_of(db, uid));
  for (const std::string& record : records) {
    auto decision = TRY(load<Operation>(db, decision_key(record, field), "decision"));
    // Strictly newer, so on a tie the first record's decision stays.
    if (decision && (!newest || decision->version() > newest->version())) {
      newest = std::move(decision);
    }
  }
  return newest;
}

SyncResult<bool> accept(sqlite::Connection& db, std::string_view uid, const Operation& operation) {
  const auto decision = TRY(current(db, uid, operation.field));
  const auto version = decision ? std::optional(decision->version()) : std::nullopt;
  // An empty version sorts below every other, so the first decision is accepted unless it is an
  // undo with a base. An operation delivered again equals the current version and is refused. An
  // undo needs its exact base, which is why restamping must move bases along with the operations
  // they name.
  return operation.version() > version &&
         (operation.kind != kinds::undo || operation.base == version);
}

// The key takes the record from the argument, not from the operation: a photo can thus hold a
// decision whose own record is a card, which project looks for.
SyncResult<void> remember(sqlite::Connection& db, std::string_view record,
                          const Operation& operation) {
  return store(db, decision_key(record, operation.field), operation);
}

SyncResult<void> remember_log(sqlite::Connection& db, const Operation& operation) {
  return store(db, log_key(operation.record, operation.field), operation);
}

SyncResult<std::optional<Operation>> logged(sqlite::Connection& db, std::string_view record,
                                            std::string_view field) {
  return load<Operation>(db, log_key(record, field), "decision log");
}

SyncResult<void> remember_undo_target(sqlite::Connection& db, const Operation& operation) {
  TRY(db.execute(
      "INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
      "companion.undo-target.v1." + operation.id, json::write(operation)));
  return {};
}

// Gives back the id it was asked for when nothing is stored, so callers can tell a renamed
// decision by comparing the two.
SyncResult<std::string> history_id(sqlite::Connection& db, std::string_view operation_id) {
  const std::string key = fmt::format("companion.decision-history.v1.{}", operation_id);
  return TRY(load<std::string>(db, key, "history identity")).value_or(std::string(operation_id));
}

SyncResult<void> withdraw_pending(sqlite::Connection& db, std::string_view library,
                                  std::string_view photo, std::string_view field,
                                  const Operation& queued, const Operation& logged) {
  // Filled by position: in each pair the queued side comes first and the logged one second.
  const DecisionConflict record{
      std::string(library), queued, logged,
      Conflict{new_uid(), std::string(photo), std::string(field), 0, queued.value, logged.value,
               queued.version(), logged.version(), queued.device, logged.device, logged.id}};
  TRY(store(db, fmt::format("companion.decision-conflict.v1.{}", queued.id), record));
  // The logged decision is the photo's again; the undo that lost is never offered.
  return remember(db, photo, logged);
}

SyncResult<void> project(sqlite::Connection& db, std::string_view library, std::string_view photo,
                         std::string_view card, std::string_view field, const FieldValue& value,
                         bool refresh) {
  auto decision = TRY(card_decision_operation(db, library, card, field));
  if (!decision) return {};
  // The card's decision no longer has the value that was to be shown, so there is nothing to
  // project; this counts as success.
  if (decision->value != value) return {};
  if (refresh) {
    const auto shown = TRY(current(db, photo, field));
    // A decision made on the photo itself, or from another card, has taken over and is not
    // refreshed.
    if (!shown || shown->record != card) return {};
  }
  return apply_photo_decision(db, library, photo, *decision);
}

}  // namespace vorlen::catalog::sync::decision_order
