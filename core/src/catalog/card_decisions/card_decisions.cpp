/*
 * Reads and writes single fields of `card_decisions`, turning the text in which decisions travel
 * into column values and back. `apply_field` makes the row if needed, checks that it belongs to
 * the library, and asks `current_value` what is stored before it writes a field that may not
 * change.
 */
#include "catalog/card_decisions/card_decisions.h"

#include <fmt/core.h>

#include <charconv>

#include "catalog/sync/fields.h"

namespace vorlen::catalog::card_decisions {

using sync::SyncError;

// A missing row, an empty column and a field name outside the list come out alike, as none. A
// rotation of 90 comes out as "90", and `cleared` as "1" once set and as none before.
sync::SyncResult<sync::FieldValue> current_value(sqlite::Connection& db, std::string_view uid,
                                                 std::string_view field) {
  const auto row = TRY(db.optional<sync::FieldValue>(R"(
      SELECT CASE ?2 WHEN 'content_hash' THEN content_hash
                     WHEN 'raw_content_hash' THEN raw_content_hash
                     WHEN 'quick_fp' THEN quick_fp
                     WHEN 'captured_at' THEN captured_at
                     WHEN 'filename' THEN filename
                     WHEN 'card_label' THEN card_label
                     WHEN 'cull' THEN cull
                     WHEN 'rotation' THEN CAST(rotation AS TEXT)
                     WHEN 'cleared' THEN CASE WHEN cleared = 1 THEN '1' END END
      FROM card_decisions WHERE uid = ?1)",
                                                     uid, field));
  return row.value_or(std::nullopt);
}

sync::SyncResult<void> apply_field(sqlite::Connection& db, std::string_view library,
                                   std::string_view uid, std::string_view field,
                                   const sync::FieldValue& value) {
  // The uid yields the content hash, so a new row gets its hash whichever field arrives first, and
  // a `content_hash` that differs from it is refused.
  const auto hash = sync::card_hash(uid);
  if (!hash) return fail(SyncError::invalid("card uid"));
  if (field == "content_hash" && value != *hash) {
    return fail(SyncError::invalid("card content hash"));
  }
  if (!sync::valid_card_field(field, sync::kinds::set, value)) {
    return fail(SyncError::invalid("card field"));
  }
  TRY(db.execute(R"(
      INSERT INTO card_decisions (uid, cloud_library_uid, content_hash) VALUES (?1, ?2, ?3)
      ON CONFLICT (uid) DO NOTHING)",
                 uid, library, *hash));
  // The insert leaves an existing row alone, so the row may be another library's. Without this
  // check the field would be written there.
  if (TRY(db.one<std::string>("SELECT cloud_library_uid FROM card_decisions WHERE uid = ?1",
                              uid)) != library) {
    return fail(SyncError::ambiguous_library());
  }
  if (sync::is_card_immutable_field(field)) {
    // An empty column may still be filled, and a repeat of the stored value passes.
    const sync::FieldValue stored = TRY(current_value(db, uid, field));
    if (stored && stored != value) return fail(SyncError::invalid("card immutable field changed"));
  }

  if (field == "cleared") {
    TRY(db.execute("UPDATE card_decisions SET cleared = 1 WHERE uid = ?1", uid));
  } else if (field == "rotation") {
    int degrees = 0;
    const std::string text = value.value_or("");
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), degrees);
    // The whole text must be a number that fits: "90x" ends the parse early and is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return fail(SyncError::invalid("rotation"));
    }
    TRY(db.execute("UPDATE card_decisions SET rotation = ?2 WHERE uid = ?1", uid, degrees));
  } else if (field == "cull" || field == "quick_fp" || field == "filename" ||
             field == "card_label" || field == "captured_at" || field == "raw_content_hash") {
    // The column is one of a fixed list, never what the operation says.
    TRY(db.execute(fmt::format("UPDATE card_decisions SET {} = ?2 WHERE uid = ?1", field), uid,
                   value));
  } else if (field != "content_hash") {
    return fail(SyncError::invalid("card field"));
  }
  return {};
}

}  // namespace vorlen::catalog::card_decisions
