/*
 * Creates and changes shoots, renames scenes and records culling progress. Functions that open an
 * edit do their work inside `run_edit`, which hands them the library mode; those ending in `_in`
 * are given the mode or need none, and run within an edit of the caller's. Most column changes go
 * through `ShootRow`: find the row, set columns, then call `finish`, which stamps the shoot only
 * if something differed. The culling columns are written directly and leave `updated_at` alone.
 */
#include "catalog/edits/shoots.h"

#include <fmt/core.h>

#include "base/uuid.h"
#include "catalog/edits/legacy_log.h"
#include "catalog/edits/membership.h"
#include "catalog/sync/emit.h"

namespace vorlen::catalog {
namespace {

// Absent text stays absent and is not an error. Callers must store the text that comes back, not
// the one they passed in.
Edited<OptionalText> check_optional_text(const OptionalText& text, std::string_view field) {
  if (!text) return OptionalText();
  return OptionalText(TRY(check_text(*text, field)));
}

Edited<ShootDetails> checked(const ShootDetails& details) {
  ShootDetails result{TRY(check_text(details.name, "name"))};
  result.description = TRY(check_optional_text(details.description, "description"));
  result.genre = TRY(check_optional_text(details.genre, "genre"));
  result.color = details.color.value_or(ShootColor::gray);
  return result;
}

// Changes columns of one shoot and logs each change.
class ShootRow {
 public:
  // The uid is resolved to a row id once, here. The result keeps a reference to `db` and must not
  // outlive it.
  static Edited<ShootRow> find(sqlite::Connection& db, LibraryMode mode, const std::string& uid) {
    return ShootRow(db, mode, uid, TRY(shoot_row_id(db, uid)));
  }

  std::int64_t id() const { return id_; }

  Edited<void> set_text(std::string_view column, const OptionalText& value) {
    const auto before = TRY(exchange(column, value));
    // `exchange` answers the old value even when it wrote nothing, so setting an equal value adds
    // no log entry.
    if (before != value) return log_.shoot_field(uid_, column, before, value);
    return {};
  }

  Edited<void> set_cover(std::optional<ImageId> cover) {
    const auto before = TRY(exchange("cover_image_id", cover));
    if (before != cover) return log_.shoot_cover(uid_, before, cover);
    return {};
  }

  // Stamps the shoot as updated if any column changed, and answers whether one did.
  Edited<bool> finish() {
    // Call this once, after the last change. The stamp goes through `set_text` too, so it is
    // logged like the other columns.
    if (!changed_) return false;
    TRY(set_text("updated_at", TRY(catalog_now(db_))));
    return true;
  }

 private:
  ShootRow(sqlite::Connection& db, LibraryMode mode, std::string uid, std::int64_t id)
      : db_(db), log_(db, mode), uid_(std::move(uid)), id_(id) {}

  // Column names cannot be bound as parameters, so `column` becomes part of the SQL and must be a
  // name fixed in the code, never user input. Values are bound.
  template <class T>
  SqlResult<T> exchange(std::string_view column, const T& value) {
    T before = TRY(db_.one<T>(fmt::format("SELECT {} FROM shoots WHERE id = ?1", column), id_));
    if (before == value) return before;
    TRY(db_.execute(fmt::format("UPDATE shoots SET {} = ?2 WHERE id = ?1", column), id_, value));
    changed_ = true;
    return before;
  }

  sqlite::Connection& db_;
  LegacyLog log_;
  std::string uid_;
  std::int64_t id_;
  bool changed_ = false;
};

// The column's new value, or nothing to leave it alone.
Edited<std::optional<OptionalText>> resolve(const TextEdit& edit, std::string_view field) {
  // Two levels of optional: the outer one empty leaves the column alone, the inner one empty
  // clears it to NULL, and both filled sets the text.
  std::optional<OptionalText> value;
  if (std::holds_alternative<ClearText>(edit)) value.emplace();
  if (const auto* set = std::get_if<SetText>(&edit)) value = TRY(check_text(set->value, field));
  return value;
}

}  // namespace

// Runs the same checks as `create_shoot_in` and drops the result, so details can be checked
// without a catalog.
Edited<void> validate_shoot_details(const ShootDetails& details) {
  TRY(checked(details));
  return {};
}

Edited<std::string> create_shoot(sqlite::Connection& db, const ShootDetails& details) {
  return run_edit(db, TrialFeature::shoots,
                  [&](LibraryMode mode) { return create_shoot_in(db, mode, details); });
}

Edited<std::string> create_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                    const ShootDetails& details) {
  const ShootDetails shoot = TRY(checked(details));
  std::string uid = new_uid();
  TRY(db.execute(R"(
      INSERT INTO shoots (uid, name, description, color, genre, created_at, updated_at)
      VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'), datetime('now')))",
                 uid, shoot.name, shoot.description, shoot.color, shoot.genre));
  TRY(LegacyLog(db, mode).shoot_created(uid));
  return uid;
}

Edited<bool> rename_shoot(sqlite::Connection& db, const std::string& uid, std::string_view name) {
  return run_edit(db, TrialFeature::shoots,
                  [&](LibraryMode mode) { return rename_shoot_in(db, mode, uid, name); });
}

Edited<bool> rename_shoot_in(sqlite::Connection& db, LibraryMode mode, const std::string& uid,
                             std::string_view name) {
  const std::string new_name = TRY(check_text(name, "name"));
  ShootRow shoot = TRY(ShootRow::find(db, mode, uid));
  TRY(shoot.set_text("name", new_name));
  // Renaming to the current name writes nothing, so nothing is sent to sync either.
  if (!TRY(shoot.finish())) return false;
  TRY(sync::emit_after_edit(db, uid, "name", sync::kinds::set, new_name));
  return true;
}

Edited<bool> rename_scene(sqlite::Connection& db, const std::string& uid,
                          const std::optional<std::string>& name) {
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode mode) -> Edited<bool> {
    // A scene without a name holds an empty string, not NULL, so clearing a name that is already
    // empty counts as no change.
    const std::string after = TRY(check_optional_text(name, "name")).value_or("");
    const std::int64_t id = TRY(scene_row_id(db, uid));
    const auto before = TRY(db.one<std::string>("SELECT name FROM scenes WHERE id = ?1", id));
    if (before == after) return false;
    TRY(db.execute("UPDATE scenes SET name = ?2 WHERE id = ?1", id, after));
    TRY(LegacyLog(db, mode).scene_name(uid, before, after));
    return true;
  });
}

Edited<bool> set_shoot_cover(sqlite::Connection& db, const std::string& uid, ImageId cover) {
  if (cover < 1) return fail(EditErrorCode::invalid_id);
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode mode) -> Edited<bool> {
    ShootRow shoot = TRY(ShootRow::find(db, mode, uid));
    // Tells an image that does not exist from one that is merely outside the shoot; the next check
    // alone would report both alike.
    TRY(image_uid(db, cover));
    if (!TRY(is_member(db, shoot.id(), cover))) return fail(EditErrorCode::image_not_in_shoot);
    TRY(shoot.set_cover(cover));
    return shoot.finish();
  });
}

Edited<bool> clear_departing_cover_in(sqlite::Connection& db, LibraryMode mode,
                                      const std::string& uid, ImageId departing) {
  ShootRow shoot = TRY(ShootRow::find(db, mode, uid));
  // `IS` also gives a plain false when the shoot has no cover, where `=` would give NULL.
  const bool is_cover = TRY(
      db.one<bool>("SELECT cover_image_id IS ?2 FROM shoots WHERE id = ?1", shoot.id(), departing));
  if (is_cover) TRY(shoot.set_cover(std::nullopt));
  return shoot.finish();
}

Edited<bool> set_shoot_details(sqlite::Connection& db, const SetShootDetailsRequest& request) {
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode mode) -> Edited<bool> {
    TRY(check_uid(request.shoot_uid));
    // Both texts are checked before the first column is written, so a refused genre does not leave
    // a new description behind.
    const auto description = TRY(resolve(request.description, "description"));
    const auto genre = TRY(resolve(request.genre, "genre"));
    ShootRow shoot = TRY(ShootRow::find(db, mode, request.shoot_uid));
    if (description) TRY(shoot.set_text("description", *description));
    if (request.color) TRY(shoot.set_text("color", std::string(name_of(*request.color))));
    if (genre) TRY(shoot.set_text("genre", *genre));
    return shoot.finish();
  });
}

Edited<bool> set_shoot_skipped(sqlite::Connection& db, std::string_view uid, bool skipped) {
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode) -> Edited<bool> {
    const std::int64_t id = TRY(shoot_row_id(db, uid));
    // The condition on the old value makes a repeated call touch no row: it answers false and does
    // not count as culling activity.
    return TRY(db.execute(R"(
        UPDATE shoots SET cull_skipped = ?2, cull_activity_at = datetime('now')
        WHERE id = ?1 AND cull_skipped <> ?2)",
                          id, skipped)) != 0;
  });
}

Edited<bool> record_cull_pass_in(sqlite::Connection& db, std::string_view uid,
                                 std::string_view pass_uid, PassReach reach) {
  const std::int64_t id = TRY(shoot_row_id(db, uid));
  TRY(check_uid(pass_uid));
  const auto recorded_for = TRY(db.optional<std::int64_t>(
      "SELECT shoot_id FROM cull_pass_completions WHERE pass_uid = ?1", pass_uid));
  // Recording the same pass again for its shoot is harmless and answers false, so a caller may
  // retry. This test must come before the next, which refuses a pass that belongs to another
  // shoot.
  if (recorded_for == id) return false;
  if (recorded_for) return fail(EditErrorCode::invalid_id);

  const std::string now = TRY(catalog_now(db));
  TRY(db.execute(
      "INSERT INTO cull_pass_completions (pass_uid, shoot_id, completed_at) VALUES (?1, ?2, ?3)",
      pass_uid, id, now));
  // Every new pass counts as activity, but only one over the whole shoot raises the count: from 2,
  // it goes to 3, while a partial pass leaves it at 2.
  TRY(db.execute(R"(
      UPDATE shoots SET cull_passes = cull_passes + ?3, cull_activity_at = ?2 WHERE id = ?1)",
                 id, now, reach == PassReach::whole_shoot ? 1 : 0));
  return true;
}

}  // namespace vorlen::catalog
