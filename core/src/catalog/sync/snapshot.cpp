/*
 * Turns the current values of photos and card decisions into operations, as though the log had
 * brought them, and moves the log cursor past stretches that need no applying. A photo field and a
 * card field take a similar course: the version's id is split into device and order, the operation
 * is validated and weighed against the logged version, and the log's record changes only if the
 * incoming one is not older. What shows is then settled against this device's queued write. The
 * photo path opens its own transaction and ends in reconcile_known_decisions, which also brings in
 * matched cards; the card path works in its caller's. State lives in the database, so nothing is
 * carried between calls.
 */
#include "catalog/sync/snapshot.h"

#include <fmt/core.h>

#include <charconv>

#include "base/json/codec.h"
#include "catalog/card_decisions/card_decisions.h"
#include "catalog/sync/apply.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/held.h"
#include "catalog/sync/hybrid_clock.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/records.h"
#include "catalog/sync/values.h"

namespace vorlen::catalog::sync {
namespace {

constexpr std::int64_t max_gap = 100;
constexpr std::int64_t max_matched = 500;

// "device:ord" back into its two parts.
std::optional<std::pair<std::string, std::int64_t>> identity_of(std::string_view id) {
  // Split at the last colon, so a device name may hold colons itself: "a:b:12" gives "a:b" and 12.
  const auto colon = id.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = id.substr(colon + 1);
  std::int64_t ord = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ord);
  // The whole tail must be one number that fits: "phone:", "phone:1x" and an overflowing order all
  // give nothing.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return std::pair(std::string(id.substr(0, colon)), ord);
}

// The base stays unset, because a snapshot tells which write holds the field but not which one it
// followed. Callers change the kind to snapshot where the decision order is to remember it.
Operation snapshot_operation(const Version& version, std::string device, std::int64_t ord,
                             std::string_view record, std::string_view field,
                             const FieldValue& value) {
  Operation op;
  op.id = version.id;
  op.device = std::move(device);
  op.ord = ord;
  op.record = record;
  op.field = field;
  op.kind = kinds::set;
  op.value = value;
  op.wall = version.wall;
  op.count = version.count;
  return op;
}

// An operation of this catalog's own device, from the log, may be newer than the catalog: it was
// restored from a backup, or is a copy. Its next ids must still be new.
SqlResult<void> observe(sqlite::Connection& db, const Operation& op) {
  TRY(advance_clock(db, {op.wall, op.count}));
  return keep_order_past(db, op.device, op.ord);
}

// Runs inside the transaction of receive_native_snapshot. A field with neither a current decision
// nor a queued operation here is left alone.
SyncResult<void> install_native_field(sqlite::Connection& db, std::string_view library,
                                      std::string_view photo, std::string_view field,
                                      const json::Value& snapshot) {
  const bool known = TRY(decision_order::current(db, photo, field)).has_value() ||
                     TRY(pending_operation(db, library, photo, field)).has_value();
  if (!known) return {};
  const json::Value* versions = snapshot.find("_versions");
  const json::Value* version_json = versions ? versions->find(field) : nullptr;
  // A snapshot that gives no version for the field says nothing about it.
  if (!version_json) return {};
  {
    const auto version = json::read<Version>(json::write(*version_json)).ok();
    if (!version) return fail(SyncError::invalid("snapshot version"));
    const json::Value* value_json = snapshot.find(field);
    FieldValue value;
    // The value must be there even when it is null: null is a cleared field and leaves `value`
    // empty, while a missing key or a non-string is an error.
    if (!value_json || (!value_json->is_null() && !value_json->as_string())) {
      return fail(SyncError::invalid("snapshot value"));
    }
    if (value_json->as_string()) value = *value_json->as_string();
    const auto identity = identity_of(version->id);
    if (!identity) return fail(SyncError::invalid("snapshot identity"));
    Operation op =
        snapshot_operation(*version, identity->first, identity->second, photo, field, value);
    TRY(validate(op));

    const auto logged = TRY(log_version(db, photo, field));
    // An id names one write, so the same id with another value cannot be ordered and is refused.
    if (logged && logged->version.id == op.id && logged->value != op.value) {
      return fail(SyncError::invalid("decision identity reused"));
    }
    // An equal version passes too, so receiving the same snapshot twice is harmless. An older one
    // leaves the log's record as it is, yet the reconciling below still runs.
    if (!logged || !(op.version() < logged->version)) {
      auto remembered = TRY(decision_order::logged(db, photo, field));
      // If the decision order already remembers this very write, its copy is kept, since it may
      // carry a kind and base that the snapshot lacks. Otherwise the write is remembered as a
      // snapshot.
      if (!remembered || remembered->id != op.id) {
        op.kind = kinds::snapshot;
        remembered = op;
      }
      TRY(store_log_version(db, *remembered));
      TRY(decision_order::remember_log(db, *remembered));
      TRY(observe(db, *remembered));
    }
  }
  return reconcile_known_decisions(db, library, photo, field);
}

}  // namespace

SyncResult<bool> receive_native_snapshot(sqlite::Connection& db, std::string_view library,
                                         std::string_view photo, const json::Value& snapshot) {
  if (!TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM images WHERE uid = ?1)", photo))) {
    return false;
  }
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Decisions are kept under the owner's uid, so a snapshot for another photo of the group is
  // refused before anything is written.
  if (TRY(canonical_record(db, photo)) != photo) {
    return fail(SyncError::invalid("noncanonical logical photo"));
  }
  for (const std::string_view field : {"cull", "rotation"}) {
    TRY(install_native_field(db, library, photo, field, snapshot));
  }
  TRY(transaction.commit());
  return true;
}

SyncResult<void> install_card_snapshot_field(sqlite::Connection& db, std::string_view library,
                                             std::string_view card, std::string_view field,
                                             const FieldValue& value, const Version& version) {
  const auto identity = identity_of(version.id);
  if (!identity) return fail(SyncError::invalid("snapshot operation id"));
  const Operation op =
      snapshot_operation(version, identity->first, identity->second, card, field, value);
  TRY(validate(op));

  const auto logged = TRY(log_version(db, card, field));
  const bool decision = is_decision_field(field);
  if (decision && logged && logged->version.id == version.id && logged->value != value) {
    return fail(SyncError::invalid("decision identity reused"));
  }
  // Equal counts as not older. Without a logged version, whatever arrives is taken.
  const bool not_older = !logged || !(version < logged->version);
  if (decision && not_older) {
    const bool matched = TRY(db.one<bool>(R"(
        SELECT EXISTS (SELECT 1 FROM card_decisions
                       WHERE uid = ?1 AND matched_photo_uid IS NOT NULL))",
                                          card));
    const auto current = TRY(decision_order::current(db, card, field));
    // Given `not_older`, the last part only holds back a matched card whose logged version equals
    // this one. An unmatched card is remembered even then, if its current decision has another id.
    if ((!current || current->id != op.id) && (!matched || !logged || version > logged->version)) {
      Operation remembered = op;
      remembered.kind = kinds::snapshot;
      TRY(decision_order::remember(db, card, remembered));
    }
  }
  if (not_older) TRY(store_log_version(db, op));
  // Done for an older write as well, since its clock reading and order have still been used.
  TRY(observe(db, op));

  // Read back because the log may hold a newer write than the snapshot's. The card shows that
  // value, unless this device's queued write wins over it.
  const auto stored = TRY(log_version(db, card, field));
  if (!stored) return fail(SyncError::invalid("snapshot version"));
  FieldValue shown = stored->value;
  if (const auto queued = TRY(pending_operation(db, library, card, field));
      queued && TRY(pending_overlay_wins(db, library, *queued, stored->version))) {
    shown = queued->value;
  }
  return card_decisions::apply_field(db, library, card, field, shown);
}

SyncResult<void> advance_unsubscribed_gap(sqlite::Connection& db, std::string_view library,
                                          std::int64_t from, std::int64_t to) {
  if (from < 1 || to < from) return fail(SyncError::invalid("gap range"));
  // Both ends count: 1 to 100 differ by 99 and pass, 1 to 101 differ by 100 and fail. The check
  // above keeps the subtraction from overflowing.
  if (to - from >= max_gap) return fail(SyncError::invalid("gap size"));
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const std::int64_t cursor = TRY(log_cursor(db, library));
  // A stretch already passed succeeds without change, so a repeated call does no harm.
  if (cursor >= to) {
    TRY(transaction.commit());
    return {};
  }
  const std::int64_t head = TRY(processed_head(db, library, cursor));
  // Drops what the cursor has passed: with the cursor at 50, a gap of 45 to 60 starts at 51. With
  // the head at 40 and a start of 45, the error names 41 and 45.
  const std::int64_t start = std::max(from, cursor + 1);
  if (head + 1 < start) return fail(SyncError::log_gap(head + 1, start));
  if (TRY(db.one<bool>(R"(
          SELECT EXISTS (SELECT 1 FROM sync_held_batches
                         WHERE cloud_library_uid = ?1 AND first_seq BETWEEN ?2 AND ?3))",
                       library, start, to))) {
    return fail(SyncError::invalid("gap contains held batch"));
  }
  // A stretch right after the cursor can be passed at once. One further on gets a row for each
  // sequence, such as "gap@cloud@45", and the cursor is swept from where it stands, because
  // earlier sequences are still unresolved.
  const bool touches = start == cursor + 1;
  if (!touches) {
    if (TRY(unresolved_count(db, library, cursor)) + (to - start + 1) > max_unresolved) {
      return fail(SyncError::invalid("unresolved log limit"));
    }
    for (std::int64_t seq = start; seq <= to; ++seq) {
      TRY(db.execute(R"(
          INSERT OR IGNORE INTO sync_applied_operations
            (operation_id, cloud_library_uid, log_seq, applied_at)
          VALUES (?1, ?2, ?3, datetime('now')))",
                     fmt::format("gap@{}@{}", library, seq), library, seq));
    }
  }
  // The stretch may lie below the head, which must not go back.
  TRY(save_processed_head(db, library, std::max(head, to)));
  TRY(save_log_cursor(db, library, TRY(sweep_cursor(db, library, touches ? to : cursor))));
  // Rows without an acknowledged sequence stay, as BETWEEN is never true for null.
  TRY(db.execute(R"(
      DELETE FROM sync_outgoing_operations
      WHERE cloud_library_uid = ?1 AND acknowledged_seq BETWEEN ?2 AND ?3)",
                 library, start, to));
  TRY(transaction.commit());
  return {};
}

SyncResult<void> reconcile_known_decisions(sqlite::Connection& db, std::string_view library,
                                           std::string_view photo, std::string_view field) {
  if (const auto logged = TRY(log_version(db, photo, field))) {
    Operation log_op = rebuilt_from_log(photo, field, *logged, kinds::snapshot);
    // The log's row holds no kind or base, so the remembered operation replaces the rebuilt one
    // when both are the same write.
    if (auto remembered = TRY(decision_order::logged(db, photo, field));
        remembered && remembered->id == logged->version.id) {
      log_op = std::move(*remembered);
    }
    const auto queued = TRY(pending_operation(db, library, photo, field));
    // A queued undo that no longer wins over the log is withdrawn if it is still the current
    // decision. This comes before the log's value is applied.
    if (queued && queued->kind == kinds::undo &&
        !TRY(pending_overlay_wins(db, library, *queued, log_op.version()))) {
      const auto decision = TRY(decision_order::current(db, photo, field));
      if (decision && decision->id == queued->id) {
        TRY(decision_order::withdraw_pending(db, library, photo, field, *queued, log_op));
      }
    }
    TRY(apply_value(db, library, log_op));
  }

  // Asks for one more than the limit, so that 501 rows tell an excess from exactly 500. An excess
  // fails instead of leaving some cards out.
  const auto cards = TRY(db.all<std::string>(R"(
      SELECT uid FROM card_decisions
      WHERE cloud_library_uid = ?1 AND matched_photo_uid = ?2 AND cleared = 0 LIMIT ?3)",
                                             library, photo, max_matched + 1));
  if (static_cast<std::int64_t>(cards.size()) > max_matched) {
    return fail(SyncError::invalid("matched decision limit"));
  }
  for (const std::string& card : cards) {
    auto op = TRY(card_decision_operation(db, library, card, field));
    if (!op) continue;
    // The card's remembered decision is preferred when it is the same write, for its kind and
    // base.
    if (auto decision = TRY(decision_order::current(db, card, field));
        decision && decision->id == op->id) {
      op = std::move(decision);
    }
    TRY(apply_photo_decision(db, library, photo, *op));
  }
  return {};
}

SyncResult<std::optional<Operation>> card_decision_operation(sqlite::Connection& db,
                                                             std::string_view library,
                                                             std::string_view card,
                                                             std::string_view field) {
  const auto logged = TRY(log_version(db, card, field));
  // With nothing logged, the queued write is weighed against no version. A queued write that loses
  // gives way to the log's, rebuilt as a snapshot.
  const auto version = logged ? std::optional(logged->version) : std::nullopt;
  if (auto queued = TRY(pending_operation(db, library, card, field));
      queued && TRY(pending_overlay_wins(db, library, *queued, version))) {
    return queued;
  }
  if (!logged) return std::optional<Operation>();
  return std::optional(rebuilt_from_log(card, field, *logged, kinds::snapshot));
}

}  // namespace vorlen::catalog::sync
