/*
 * Turns a local edit into a signed operation, or into nothing when the edit was itself caused by
 * applying incoming operations. An edit goes one of two ways: a field that syncs is queued for its
 * cloud library under the bound device's id, while a cull or rotation that syncs nowhere is signed
 * by the catalog's local editor and kept only as a decision. Both ways compare with what is
 * already recorded before they advance the clock, so a repeated edit leaves no trace. Photo facts
 * pass through the same entry point, one field at a time.
 */
#include "catalog/sync/emit.h"

#include <array>

#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/hybrid_clock.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/records.h"

namespace vorlen::catalog::sync {
namespace {

// The id is built from `device` before the string is moved into the operation; the other order
// would build it from a moved-from string.
void sign(Operation& change, std::string device, std::int64_t ord, ClockReading now) {
  change.id = operation_id(device, ord);
  change.device = std::move(device);
  change.ord = ord;
  change.wall = now.wall;
  change.count = now.count;
}

SyncResult<void> replace_decision(sqlite::Connection& db, const std::optional<Operation>& previous,
                                  const Operation& next) {
  // An undo hands over the decision it displaces, so that this stays on record as the undo's
  // target. With no earlier decision there is nothing to keep.
  if (previous && next.kind == kinds::undo) {
    TRY(decision_order::remember_undo_target(db, *previous));
  }
  return decision_order::remember(db, next.record, next);
}

SyncResult<void> decide_offline(sqlite::Connection& db, Operation change) {
  const auto decision = TRY(decision_order::current(db, change.record, change.field));
  // Returns before the clock and the editor's `ord` are touched, as `local_identity` uses up a
  // number with each call. A first decision is recorded even if its value is null.
  if (decision && decision->value == change.value) return {};
  const ClockTick tick = TRY(advance_clock(db));
  LocalEditor editor = TRY(local_identity(db));
  sign(change, std::move(editor.device), editor.ord, tick.now);
  if (decision) change.base = decision->version();
  return replace_decision(db, decision, change);
}

// What a change of a synced field builds on.
struct FieldHistory {
  std::optional<Operation> queued;
  std::optional<Version> logged;
  std::optional<Operation> decision;
};

// `decision` stays empty for fields other than cull and rotation, which `repeats_queue` judges by
// the overlay instead.
SyncResult<FieldHistory> history_of(sqlite::Connection& db, std::string_view library,
                                    const Operation& change) {
  FieldHistory history{TRY(pending_operation(db, library, change.record, change.field))};
  if (auto logged = TRY(log_version(db, change.record, change.field))) {
    history.logged = std::move(logged->version);
  }
  if (is_decision_field(change.field)) {
    history.decision = TRY(decision_order::current(db, change.record, change.field));
  }
  return history;
}

// A queued value that another device has overridden since must be sent again.
SyncResult<bool> repeats_queue(sqlite::Connection& db, std::string_view library,
                               const Operation& change, const FieldHistory& history) {
  // With "pick" queued and "reject" since become the current decision, a new "pick" equals the
  // queue but not the decision, so it is sent again.
  if (!history.queued || history.queued->value != change.value) return false;
  if (is_decision_field(change.field)) {
    return history.decision && history.decision->value == change.value;
  }
  return pending_overlay_wins(db, library, *history.queued, history.logged);
}

SyncResult<void> queue_for(sqlite::Connection& db, std::string_view library, Operation change) {
  if (TRY(is_catching_up(db, change.record, change.field))) {
    return fail(SyncError::shoot_updating());
  }
  std::string device = TRY(emit_device(db));
  const FieldHistory history = TRY(history_of(db, library, change));
  if (TRY(repeats_queue(db, library, change, history))) return {};

  const ClockTick tick = TRY(advance_clock(db));
  // The new operation takes the number after the device's last: a `device_order` of 41 gives `ord`
  // 42.
  sign(change, std::move(device), tick.device_order + 1, tick.now);
  // Builds on this device's own queued change if there is one, otherwise on the logged version,
  // which may be absent for a field never written.
  change.base = history.queued ? history.queued->version() : history.logged;
  TRY(enqueue(db, library, change));
  if (is_decision_field(change.field)) return replace_decision(db, history.decision, change);
  return {};
}

// The order must match the columns that `facts_of` selects, since `emit_photo_metadata` pairs the
// two by index.
constexpr std::array<std::string_view, 8> fact_fields = {
    "filename", "captured_at", "camera", "lens", "width", "height", "quick_fp", "content_hash"};

// Missing metadata comes back as null, or as an empty string for camera and lens;
// `valid_photo_field` turns down both.
SqlResult<std::array<FieldValue, fact_fields.size()>> facts_of(sqlite::Connection& db,
                                                               std::string_view uid) {
  return db.one<std::array<FieldValue, fact_fields.size()>>(R"(
      SELECT i.filename, CAST(COALESCE(i.capture_ts, m.capture_ts) AS TEXT),
             trim(COALESCE(c.make, '') || ' ' || COALESCE(c.model, '')),
             trim(COALESCE(l.make, '') || ' ' || COALESCE(l.model, '')),
             CAST(m.width AS TEXT), CAST(m.height AS TEXT), m.quick_fp, m.content_hash
      FROM images i
      LEFT JOIN image_meta m ON m.image_id = i.id
      LEFT JOIN cameras c ON c.id = m.camera_id
      LEFT JOIN lenses l ON l.id = m.lens_id
      WHERE i.uid = ?1)",
                                                            uid);
}

// A logged version counts whatever the library, a queued operation only for this one. The unary
// plus keeps SQLite from using an index for that term.
SqlResult<bool> is_known(sqlite::Connection& db, std::string_view library, std::string_view record,
                         std::string_view field) {
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM sync_field_versions WHERE record_uid = ?1 AND field = ?2)
          OR EXISTS (SELECT 1 FROM sync_outgoing_operations
                     WHERE record_uid = ?1 AND field = ?2 AND +cloud_library_uid = ?3))",
                      record, field, library);
}

}  // namespace

SyncResult<void> emit_after_edit(sqlite::Connection& db, std::string_view record,
                                 std::string_view field, std::string_view kind,
                                 const FieldValue& value) {
  if (TRY(applying(db))) return {};
  Operation change{.record = TRY(canonical_record(db, record))};
  change.field = field;
  change.kind = kind;
  change.value = value;
  if (const auto library = TRY(subscribed_library(db, change.record, field))) {
    return queue_for(db, *library, std::move(change));
  }
  // Outside a synced library only a cull or rotation of a record that is not a card leaves an
  // operation.
  if (!is_decision_field(field) || card_hash(change.record)) return {};
  return decide_offline(db, std::move(change));
}

// The subscription of "filename" decides for all the facts. An invalid fact is skipped without
// failing the call, and a known one is not sent again.
SyncResult<void> emit_photo_metadata(sqlite::Connection& db, std::string_view photo_uid) {
  if (TRY(applying(db))) return {};
  const std::string record = TRY(canonical_record(db, photo_uid));
  const auto library = TRY(subscribed_library(db, record, "filename"));
  if (!library) return {};

  const auto facts = TRY(facts_of(db, record));
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (!valid_photo_field(fact_fields[i], kinds::set, facts[i])) continue;
    if (TRY(is_known(db, *library, record, fact_fields[i]))) continue;
    TRY(emit_after_edit(db, record, fact_fields[i], kinds::set, facts[i]));
  }
  return {};
}

}  // namespace vorlen::catalog::sync
