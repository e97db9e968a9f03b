/*
 * Reads the cull or rotation that photos hold, and writes earlier values back for undo and redo.
 * `Field` gives each kind of value its SQL, its form for sync and its way of writing; the
 * templates below are the same for both. `restore_rows_in` makes all its checks before its first
 * write, then reads the rows again for its caller. It opens no transaction, so if it fails midway,
 * the rows already written are the caller's to roll back.
 */
#include "catalog/edits/history/row_change.h"

#include <map>

#include "catalog/edits/legacy_log.h"
#include "catalog/store/logical_photo.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/records.h"

namespace vorlen::catalog {
namespace {

// Left undefined, so that a value without its own `Field` does not compile.
template <class Value>
struct Field;

template <>
struct Field<CullValue> {
  static constexpr std::string_view name = "cull";
  // The left join keeps photos without a row in `pair_cull_undo`; their copied cull is null. The
  // columns after the uid follow the order in which a `CullValue` is read.
  static constexpr std::string_view select = R"(
      SELECT i.uid, i.cull, i.cull_changed_at, copied.cull
      FROM images i LEFT JOIN pair_cull_undo copied ON copied.image_id = i.id WHERE i.id = ?1)";
  static constexpr std::string_view select_each = R"(
      SELECT i.id, i.uid, i.cull, i.cull_changed_at, copied.cull
      FROM images i LEFT JOIN pair_cull_undo copied ON copied.image_id = i.id
      WHERE i.id IN (SELECT value FROM json_each(?1)) ORDER BY i.id)";

  // Leaves out the time and the copied cull, so a change in only those is none for sync.
  static sync::FieldValue on_wire(const CullValue& value) { return source_value(value.cull); }

  static Edited<void> write(sqlite::Connection& db, LibraryMode mode, const ImageRef& photo,
                            const CullValue& from, const CullValue& to) {
    // Writes the time that came with the value, not the present one, so that undo restores the row
    // exactly.
    TRY(db.execute("UPDATE images SET cull = ?2, cull_changed_at = ?3 WHERE id = ?1", photo.id,
                   to.cull, to.cull_changed_at));
    // Deleted first in any case: a null must leave no row, and a value must not meet the old one.
    TRY(db.execute("DELETE FROM pair_cull_undo WHERE image_id = ?1", photo.id));
    if (to.pair_cull_undo) {
      TRY(db.execute("INSERT INTO pair_cull_undo (image_id, cull) VALUES (?1, ?2)", photo.id,
                     to.pair_cull_undo));
    }
    if (from.cull == to.cull) return {};
    return LegacyLog(db, mode).cull(photo, on_wire(from), on_wire(to));
  }
};

template <>
struct Field<RotationValue> {
  static constexpr std::string_view name = "rotation";
  static constexpr std::string_view select = "SELECT uid, rotation FROM images WHERE id = ?1";
  static constexpr std::string_view select_each = R"(
      SELECT id, uid, rotation FROM images WHERE id IN (SELECT value FROM json_each(?1))
      ORDER BY id)";

  static sync::FieldValue on_wire(RotationValue value) { return std::to_string(value.degrees); }

  static Edited<void> write(sqlite::Connection& db, LibraryMode, const ImageRef& photo,
                            RotationValue, RotationValue to) {
    TRY(db.execute("UPDATE images SET rotation = ?2 WHERE id = ?1", photo.id, to.degrees));
    return {};
  }
};

// Sync has one value for a logical photo, so its two files cannot be given different ones.
template <class Value>
SqlResult<bool> pairs_agree(sqlite::Connection& db, const Rows<Value>& rows) {
  std::map<std::string, sync::FieldValue> by_record;
  for (const RowValue<Value>& row : rows) {
    const sync::FieldValue value = Field<Value>::on_wire(row.value);
    const std::string record = TRY(sync::canonical_record(db, row.uid));
    // The first file of a record sets its value, and the second must match: targets of "90" and
    // "270" for one pair answer false.
    if (by_record.try_emplace(record, value).first->second != value) return false;
  }
  return true;
}

template <class Value>
Edited<bool> still_holds(sqlite::Connection& db, ImageIds ids, const Rows<Value>& expected) {
  const auto current = read_rows<Value>(db, ids);
  if (current) return *current == expected;
  // A photo that is gone has changed, which is an answer; other errors are failures and pass
  // through.
  if (current.error().code == EditErrorCode::not_found) return false;
  return fail(current.error());
}

}  // namespace

// Keeps the order of `ids`, on which comparing with earlier rows relies, and fails at the first
// photo that is missing. `history_id` stays unset for a photo without a decision.
template <class Value>
Edited<Rows<Value>> read_rows(sqlite::Connection& db, ImageIds ids) {
  Rows<Value> rows;
  for (const ImageId id : ids) {
    auto stored = TRY(db.optional<std::pair<std::string, Value>>(Field<Value>::select, id));
    if (!stored) return fail(EditError::not_found("image"));
    RowValue<Value> row{id, std::move(stored->first), std::move(stored->second)};
    if (const auto decision = TRY(sync::decision_order::current(db, row.uid, Field<Value>::name))) {
      row.history_id = TRY(sync::decision_order::history_id(db, decision->id));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One statement for any number of photos, unlike `read_rows`, but without history ids. The rows
// ascend by id whatever the order asked, a repeated id comes once, and missing photos are left
// out, so match them by id and not by place.
template <class Value>
SqlResult<Rows<Value>> read_values(sqlite::Connection& db, ImageIds ids) {
  Rows<Value> rows;
  const auto keep = [&](std::tuple<ImageId, std::string, Value> stored) {
    auto& [id, uid, value] = stored;
    rows.push_back({id, std::move(uid), std::move(value)});
  };
  TRY(db.each<std::tuple<ImageId, std::string, Value>>(Field<Value>::select_each, keep,
                                                       id_list(ids)));
  return rows;
}

template <class Value>
Edited<Rows<Value>> restore_rows_in(sqlite::Connection& db, LibraryMode mode,
                                    const Rows<Value>& expected, const Rows<Value>& target,
                                    const std::optional<std::string>& shoot_uid) {
  std::vector<ImageId> ids;
  for (const RowValue<Value>& row : expected) ids.push_back(row.id);
  // `expected` and `target` must list the same photos in the same order, since the loop below
  // pairs them by index.
  if (!TRY(still_holds(db, ids, expected)) || !TRY(pairs_agree(db, target)) ||
      (shoot_uid && !TRY(cull_targets_in_shoot(db, *shoot_uid, ids)))) {
    return fail(EditErrorCode::revision_conflict);
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RowValue<Value>& row = target[i];
    TRY(Field<Value>::write(db, mode, {row.id, row.uid}, expected[i].value, row.value));
    const sync::FieldValue value = Field<Value>::on_wire(row.value);
    // Sync hears only of values that differ for it; a restored time alone is written but not sent.
    if (value == Field<Value>::on_wire(expected[i].value)) continue;
    TRY(sync::emit_after_edit(db, row.uid, Field<Value>::name, sync::kinds::undo, value));
  }
  // The emits may have added decisions, so the rows are read after them, with the history ids that
  // now stand.
  return read_rows<Value>(db, ids);
}

// The templates are defined in this file, so a new kind of value needs its lines here besides its
// `Field`.
template SqlResult<Rows<CullValue>> read_values(sqlite::Connection&, ImageIds);
template SqlResult<Rows<RotationValue>> read_values(sqlite::Connection&, ImageIds);
template Edited<Rows<CullValue>> read_rows(sqlite::Connection&, ImageIds);
template Edited<Rows<RotationValue>> read_rows(sqlite::Connection&, ImageIds);
template Edited<Rows<CullValue>> restore_rows_in(sqlite::Connection&, LibraryMode,
                                                 const Rows<CullValue>&, const Rows<CullValue>&,
                                                 const std::optional<std::string>&);
template Edited<Rows<RotationValue>> restore_rows_in(sqlite::Connection&, LibraryMode,
                                                     const Rows<RotationValue>&,
                                                     const Rows<RotationValue>&,
                                                     const std::optional<std::string>&);

}  // namespace vorlen::catalog
