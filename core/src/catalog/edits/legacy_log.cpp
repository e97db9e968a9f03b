/*
 * Turns edits into change log entries, naming rows by uid instead of by row id. Each method first
 * checks whether logging is active; those about a photo also ask `covers` whether that photo
 * belongs in the log. Values that refer to other rows pass through `referenced_uid`, and the rest
 * are logged as given or read from the row concerned. Methods that read a row depend on being
 * called while it exists.
 */
#include "catalog/edits/legacy_log.h"

#include <fmt/core.h>

#include <array>

#include "upgrade/change_log.h"

namespace vorlen::catalog {
namespace {

using upgrade::log_value;
using upgrade::LogValue;
using upgrade::Payload;
using upgrade::Recorder;

// The conversion kept a uid even for references that led nowhere.
SqlResult<OptionalText> referenced_uid(sqlite::Connection& db, std::string_view table,
                                       std::optional<std::int64_t> id) {
  // A live row wins over a dangling reference with the same id. An empty id is bound as null,
  // which equals no id, so the result is empty too. The table name is formatted into the text
  // because SQL can't bind one; callers must therefore pass fixed names, as they do with `scenes`
  // and `images`.
  return db.one<OptionalText>(fmt::format(R"(
      SELECT COALESCE((SELECT uid FROM {0} WHERE id = ?1),
                      (SELECT uid FROM upgrade_dangling_refs
                       WHERE target_table = '{0}' AND fake_id = ?1)))",
                                          table),
                              id);
}

SqlResult<Payload> membership_payload(sqlite::Connection& db, std::string_view shoot_uid,
                                      ImageId id) {
  // Both values live only in the membership row, so this has to run after its insert and before
  // its delete.
  const auto [scene, added_at] = TRY(db.one<std::pair<std::optional<std::int64_t>, OptionalText>>(
      R"(SELECT scene_id, added_at FROM shoot_images
         WHERE shoot_id = (SELECT id FROM shoots WHERE uid = ?1) AND image_id = ?2)",
      shoot_uid, id));
  const OptionalText scene_uid = TRY(referenced_uid(db, "scenes", scene));
  return Payload{{"scene_id", log_value(scene_uid)}, {"added_at", log_value(added_at)}};
}

}  // namespace

SqlResult<bool> LegacyLog::covers(const ImageRef& photo) {
  // Answers without a query when logging is off. Otherwise the photo's row must still be there to
  // tell its origin.
  if (!active_) return false;
  return db_.one<bool>("SELECT origin <> 'native' FROM images WHERE id = ?1", photo.id);
}

Edited<void> LegacyLog::cull(const ImageRef& photo, const OptionalText& before,
                             const OptionalText& after) {
  if (!TRY(covers(photo))) return {};
  TRY(Recorder(db_).field("images", {photo.uid}, "cull_status", log_value(before),
                          log_value(after)));
  return {};
}

Edited<void> LegacyLog::shoot_created(const std::string& uid) {
  if (!active_) return {};
  // The names pair by position with the columns of the query below, so the two lists must keep the
  // same order and length.
  const std::array<std::string, 7> columns = {"name",  "description", "color",     "cover_image_id",
                                              "genre", "created_at",  "updated_at"};
  // The fourth value is a literal NULL that holds the place of `cover_image_id`. Without it,
  // `genre` would be logged under the cover's name.
  const auto values = TRY(db_.one<std::array<OptionalText, 7>>(R"(
      SELECT name, description, color, NULL, genre, created_at, updated_at
      FROM shoots WHERE uid = ?1)",
                                                               uid));
  Payload payload;
  for (std::size_t i = 0; i < columns.size(); ++i) payload[columns[i]] = log_value(values[i]);
  TRY(Recorder(db_).entity_add("shoots_v2", {uid}, payload));
  return {};
}

Edited<void> LegacyLog::shoot_field(const std::string& uid, std::string_view field,
                                    const OptionalText& before, const OptionalText& after) {
  if (!active_) return {};
  TRY(Recorder(db_).field("shoots_v2", {uid}, field, log_value(before), log_value(after)));
  return {};
}

Edited<void> LegacyLog::shoot_cover(const std::string& uid, std::optional<ImageId> before,
                                    std::optional<ImageId> after) {
  if (!active_) return {};
  // Going from no cover to image 7 logs an empty value and then the uid of image 7. An image whose
  // row is gone can still resolve through the dangling references.
  const OptionalText before_uid = TRY(referenced_uid(db_, "images", before));
  const OptionalText after_uid = TRY(referenced_uid(db_, "images", after));
  return shoot_field(uid, "cover_image_id", before_uid, after_uid);
}

Edited<void> LegacyLog::scene_name(const std::string& uid, const std::string& before,
                                   const std::string& after) {
  if (!active_) return {};
  // A scene's names are plain strings here, never empty optionals, so they are wrapped directly.
  TRY(Recorder(db_).field("scenes", {uid}, "name", LogValue(before), LogValue(after)));
  return {};
}

Edited<void> LegacyLog::joined(const std::string& shoot_uid, const ImageRef& photo) {
  if (!TRY(covers(photo))) return {};
  const Payload payload = TRY(membership_payload(db_, shoot_uid, photo.id));
  TRY(Recorder(db_).set_add("shoot_images", {shoot_uid, photo.uid}, payload));
  return {};
}

Edited<void> LegacyLog::leaving(const std::string& shoot_uid, const ImageRef& photo) {
  if (!TRY(covers(photo))) return {};
  // The entry keeps the scene and the joining time, which are lost once the row is deleted.
  const Payload payload = TRY(membership_payload(db_, shoot_uid, photo.id));
  TRY(Recorder(db_).set_remove("shoot_images", {shoot_uid, photo.uid}, payload));
  return {};
}

}  // namespace vorlen::catalog
