/*
 * Decides whether an operation takes a field, reads what the catalog holds for a field, and writes
 * a value into its tables. A write enters at apply_value: a field that is no decision goes
 * straight to write_value, a card's decision is first remembered in the decision order, and a
 * photo's goes through apply_photo_decision, which writes the decision that the order holds, not
 * always the one passed in. Both current_value and write_value branch off for card records before
 * they look at photo or shoot fields. merge_step touches no database and leaves acting on its
 * answer to the caller.
 */
#include "catalog/sync/values.h"

#include <charconv>

#include "catalog/card_decisions/card_decisions.h"
#include "catalog/edits/cull.h"
#include "catalog/edits/membership.h"
#include "catalog/edits/rotation.h"
#include "catalog/edits/shoots.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/fields.h"

namespace vorlen::catalog::sync {
namespace {

bool is_metadata_field(std::string_view field) {
  for (const std::string_view name :
       {"quick_fp", "content_hash", "width", "height", "camera", "lens"}) {
    if (field == name) return true;
  }
  return false;
}

bool is_rendition_field(std::string_view field) {
  return field == "rendition:thumb" || field == "rendition:preview" || field == "rendition:full";
}

SqlResult<std::optional<ImageId>> photo_id(sqlite::Connection& db, std::string_view uid) {
  return db.optional<ImageId>("SELECT id FROM images WHERE uid = ?1", uid);
}

SyncResult<ImageId> existing_photo(sqlite::Connection& db, std::string_view uid) {
  const auto id = TRY(photo_id(db, uid));
  if (!id) return fail(SyncError::missing_record());
  return *id;
}

// Falls through to reject for any word not matched above, so a new state needs its own line before
// the last.
CullState cull_of(std::string_view word) {
  if (word == "unflagged") return CullState::unflagged;
  if (word == "pick") return CullState::pick;
  if (word == "maybe") return CullState::maybe;
  return CullState::reject;
}

// The whole text must be a number that fits an int: "90" gives 90 and "-90" gives -90, but "90x"
// stops before its end and "+90" does not parse, so both give nothing.
std::optional<int> whole_number(const FieldValue& value) {
  if (!value || value->empty()) return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return number;
}

SyncResult<void> write_membership(sqlite::Connection& db, LibraryMode mode, const Operation& op,
                                  std::string_view shoot) {
  const ImageId id = TRY(existing_photo(db, op.record));
  // Takes in the other half of a pair from either side: if photo 7 has pair_image_id 5, an
  // operation on 5 finds 7 by the second test and one on 7 finds 5 by the third. The list is
  // complete before the first membership changes.
  const auto members = TRY(db.all<std::string>(R"(
      SELECT uid FROM images
      WHERE id = ?1 OR pair_image_id = ?1 OR id = (SELECT pair_image_id FROM images WHERE id = ?1)
      ORDER BY id)",
                                               id));
  for (const std::string& member : members) {
    const ShootMembershipRequest request{std::string(shoot), member};
    if (op.kind == kinds::add) {
      TRY(add_image_to_shoot_in(db, mode, request));
    } else {
      TRY(remove_image_from_shoot_in(db, mode, request));
    }
  }
  return {};
}

}  // namespace

// With current version 5, an operation of version 6 based on 3 is a conflict and still wins; as an
// undo it loses, since the state it was to take back is no longer the current one.
Merge merge_step(const Operation& op, const std::optional<Version>& current) {
  const bool base_matches = op.base == current;
  // Strictly newer, so an operation that comes a second time does not win against itself.
  const bool newer = !current || op.version() > *current;
  // An immutable field goes to the first operation that takes it, whatever versions come later.
  bool wins = current ? newer && !is_immutable_field(op.field) : true;
  if (op.kind == kinds::undo && !base_matches) wins = false;
  return {!base_matches, wins};
}

SyncResult<FieldValue> current_value(sqlite::Connection& db, std::string_view record,
                                     std::string_view field) {
  if (card_hash(record)) return card_decisions::current_value(db, record, field);
  const auto id = TRY(photo_id(db, record));
  // The record may be a shoot, which has no row in images, so a missing photo becomes an error
  // only in the branches that need one.
  const auto need_photo = [&]() -> SyncResult<ImageId> {
    if (!id) return fail(SyncError::missing_record());
    return *id;
  };

  if (field == "cull") {
    const auto cull = TRY(db.one<std::optional<CullState>>("SELECT cull FROM images WHERE id = ?1",
                                                           TRY(need_photo())));
    return source_value(cull);
  }
  if (field == "rotation") {
    return FieldValue(std::to_string(
        TRY(db.one<int>("SELECT rotation FROM images WHERE id = ?1", TRY(need_photo())))));
  }
  if (const auto shoot = shoot_of_membership(field)) {
    const bool member = TRY(db.one<bool>(R"(
        SELECT EXISTS (SELECT 1 FROM shoot_images m JOIN shoots s ON s.id = m.shoot_id
                       WHERE m.image_id = ?1 AND s.uid = ?2))",
                                         TRY(need_photo()), *shoot));
    // Not being a member is an empty value, never "0".
    return member ? FieldValue("1") : std::nullopt;
  }
  if (field == "filename") {
    return FieldValue(
        TRY(db.one<std::string>("SELECT filename FROM images WHERE id = ?1", TRY(need_photo()))));
  }
  if (field == "captured_at") {
    return TRY(db.one<FieldValue>(R"(
        SELECT CAST(COALESCE(i.capture_ts, m.capture_ts) AS TEXT)
        FROM images i LEFT JOIN image_meta m ON m.image_id = i.id WHERE i.id = ?1)",
                                  TRY(need_photo())));
  }
  if (is_metadata_field(field)) {
    // There are two layers of empty: no image_meta row, or a row whose column is null; both end as
    // no value below. A photo with metadata but no camera gives an empty string instead, because
    // the joined parts are coalesced before the trim.
    const auto value = TRY(db.optional<FieldValue>(R"(
        SELECT CASE ?2 WHEN 'quick_fp' THEN m.quick_fp
                       WHEN 'content_hash' THEN m.content_hash
                       WHEN 'width' THEN CAST(m.width AS TEXT)
                       WHEN 'height' THEN CAST(m.height AS TEXT)
                       WHEN 'camera' THEN trim(coalesce(c.make, '') || ' ' || coalesce(c.model, ''))
                       WHEN 'lens' THEN trim(coalesce(l.make, '') || ' ' || coalesce(l.model, ''))
               END
        FROM image_meta m LEFT JOIN cameras c ON c.id = m.camera_id
        LEFT JOIN lenses l ON l.id = m.lens_id WHERE m.image_id = ?1)",
                                                   TRY(need_photo()), field));
    return value.value_or(std::nullopt);
  }
  if (field == "name" && !id) {
    const auto name =
        TRY(db.optional<std::string>("SELECT name FROM shoots WHERE uid = ?1", record));
    if (!name) return fail(SyncError::missing_record());
    return name;
  }
  if (field == "title") {
    return TRY(db.optional<std::string>("SELECT name FROM shoots WHERE uid = ?1", record));
  }
  if (field == "origin" || field == "capture" || is_rendition_field(field)) return FieldValue();
  return fail(SyncError::invalid("unsupported field"));
}

SyncResult<void> write_value(sqlite::Connection& db, const Operation& op) {
  const LibraryMode mode = TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  if (card_hash(op.record)) {
    if (op.field == "shoot:cards") return {};
    const std::string library = TRY(db.one<std::string>(
        "SELECT cloud_library_uid FROM card_decisions WHERE uid = ?1", op.record));
    return card_decisions::apply_field(db, library, op.record, op.field, op.value);
  }
  if (op.field == "cull") {
    StoredCull cull;
    if (op.value) cull = cull_of(*op.value);
    TRY(set_cull_in(db, mode, op.record, cull));
    return {};
  }
  if (op.field == "name") {
    if (!op.value) return fail(SyncError::invalid("name"));
    TRY(rename_shoot_in(db, mode, op.record, *op.value));
    return {};
  }
  if (op.field == "title") {
    if (TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM shoots WHERE uid = ?1)", op.record))) {
      TRY(db.execute("UPDATE shoots SET name = ?2, updated_at = datetime('now') WHERE uid = ?1",
                     op.record, op.value));
    }
    return {};
  }
  if (op.field == "rotation") {
    const auto degrees = whole_number(op.value);
    if (!degrees) return fail(SyncError::invalid("rotation"));
    TRY(set_rotation_in(db, TRY(existing_photo(db, op.record)), *degrees));
    return {};
  }
  if (const auto shoot = shoot_of_membership(op.field)) {
    return write_membership(db, mode, op, *shoot);
  }
  // A field with no branch above, such as "width", succeeds without a write.
  return {};
}

SyncResult<void> apply_value(sqlite::Connection& db, std::string_view library,
                             const Operation& op) {
  if (!is_decision_field(op.field)) return write_value(db, op);
  if (card_hash(op.record)) {
    TRY(decision_order::remember(db, op.record, op));
    return write_value(db, op);
  }
  return apply_photo_decision(db, library, op.record, op);
}

SyncResult<void> apply_photo_decision(sqlite::Connection& db, std::string_view library,
                                      std::string_view photo, const Operation& op) {
  (void)library;
  std::optional<Operation> decision;
  // A refused operation does not end the work: the decision already held is written again, so the
  // catalog shows the winner either way.
  if (TRY(decision_order::accept(db, photo, op))) {
    decision = op;
    // A card's decision is remembered for the photo that it now decides.
    TRY(decision_order::remember(db, photo, op));
  } else {
    decision = TRY(decision_order::current(db, photo, op.field));
  }
  if (!decision) return {};

  // Only the call that raised the guard clears it; an outer apply that already holds it would
  // otherwise lose it halfway.
  const bool guarded_here = !TRY(applying(db));
  if (guarded_here) {
    TRY(db.execute_batch(R"(
        CREATE TEMP TABLE IF NOT EXISTS sync_apply_guard (active INTEGER);
        INSERT INTO temp.sync_apply_guard VALUES (1);)"));
  }
  Operation shown = *decision;
  // A card's cleared cull becomes an explicit "unflagged" on the photo, so write_value goes
  // through cull_of instead of passing on a default StoredCull.
  if (card_hash(decision->record) && decision->field == "cull" && !decision->value) {
    shown.value = "unflagged";
  }
  // The decision may carry a card's record; left so, write_value would take its card branch and
  // not reach the photo.
  shown.record = photo;
  TRY(write_value(db, shown));
  if (guarded_here) TRY(db.execute("DELETE FROM temp.sync_apply_guard"));
  return {};
}

}  // namespace vorlen::catalog::sync
