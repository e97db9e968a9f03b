/*
 * Resolves a record and field to the cloud library they sync with, tells whether their shoot is
 * catching up, and stores the version and value that the log last gave them. The subscription and
 * catch-up lookups test for a card first, then for a shoot or membership, and treat what remains
 * as a photo, so the order of these tests matters. Log state is split over `sync_field_versions`
 * and `sync_log_values`, which are written together and joined on reading.
 */
#include "catalog/sync/records.h"

#include "catalog/store/logical_photo.h"
#include "catalog/sync/fields.h"

namespace vorlen::catalog::sync {
namespace {

// The shoot that a shoot's own field, or a membership, is about.
std::optional<std::string_view> shoot_concerned(std::string_view record, std::string_view field) {
  // For "name" the record is the shoot's own uid; otherwise the field has to name the shoot. An
  // empty result sends callers on to the photo lookup.
  return field == "name" ? std::optional(record) : shoot_of_membership(field);
}

// An unknown uid is an error, a photo in no syncing shoot gives nothing, and a photo whose shoots
// sync to different libraries is an error too, since no single log could be chosen.
SyncResult<std::optional<std::string>> library_of_photo(sqlite::Connection& db,
                                                        std::string_view uid) {
  const auto id = TRY(db.optional<ImageId>("SELECT id FROM images WHERE uid = ?1", uid));
  if (!id) return fail(SyncError::missing_record());
  // The file, the files paired to it and the one it is paired to all count, so a shoot holding
  // either half of a pair is enough. Two shoots of one library collapse into one row through
  // DISTINCT, and two rows suffice to prove ambiguity. In SQLite, CROSS JOIN fixes the join order,
  // so the search starts from these few files.
  const auto libraries = TRY(db.all<std::string>(R"(
      SELECT DISTINCT ss.cloud_library_uid
      FROM (SELECT ?1 AS id
            UNION ALL SELECT id FROM images WHERE pair_image_id = ?1
            UNION ALL SELECT pair_image_id FROM images WHERE id = ?1) file
      CROSS JOIN shoot_images m ON m.image_id = file.id
      CROSS JOIN shoots s ON s.id = m.shoot_id
      CROSS JOIN sync_shoots ss ON ss.shoot_uid = s.uid
      WHERE ss.state <> 'not_synced' LIMIT 2)",
                                                 *id));
  if (libraries.size() > 1) return fail(SyncError::ambiguous_library());
  return libraries.empty() ? std::nullopt : std::optional(libraries.front());
}

}  // namespace

SqlResult<std::string> canonical_record(sqlite::Connection& db, std::string_view uid) {
  static const std::string sql = logical_sql(
      "SELECT uid FROM images WHERE id = ({owner_of} (SELECT id FROM images WHERE uid = ?1))");
  // A uid that yields no image comes back unchanged, so callers can pass the uid of something
  // other than a photo.
  return TRY(db.optional<std::string>(sql, uid)).value_or(std::string(uid));
}

SyncResult<std::optional<std::string>> subscribed_library(sqlite::Connection& db,
                                                          std::string_view record,
                                                          std::string_view field) {
  // Cards are looked up before the test for `sync_shoots`, as their library comes from
  // `card_decisions`.
  if (card_hash(record)) {
    return TRY(db.optional<std::string>(
        "SELECT cloud_library_uid FROM card_decisions WHERE uid = ?1", record));
  }
  // A catalog from before phone sync syncs nothing.
  if (!TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                        "name = 'sync_shoots')"))) {
    return std::optional<std::string>();
  }
  if (const auto shoot = shoot_concerned(record, field)) {
    return TRY(db.optional<std::string>(
        "SELECT cloud_library_uid FROM sync_shoots WHERE shoot_uid = ?1 AND state <> 'not_synced'",
        *shoot));
  }
  return library_of_photo(db, record);
}

SqlResult<bool> is_catching_up(sqlite::Connection& db, std::string_view record,
                               std::string_view field) {
  if (card_hash(record)) return false;
  if (const auto shoot = shoot_concerned(record, field)) {
    return db.one<bool>(
        "SELECT EXISTS (SELECT 1 FROM settings WHERE key = 'companion.catchup.' || ?1)", *shoot);
  }
  // One shoot with a marker is enough, even if the photo's other shoots have none.
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM images i
                     CROSS JOIN shoot_images m ON m.image_id = i.id
                     CROSS JOIN shoots s ON s.id = m.shoot_id
                     CROSS JOIN settings t ON t.key = 'companion.catchup.' || s.uid
                     WHERE i.uid = ?1))",
                      record);
}

SqlResult<std::optional<LogVersion>> log_version(sqlite::Connection& db, std::string_view record,
                                                 std::string_view field) {
  // The left join keeps a version whose value was never stored; it is returned with an empty
  // value.
  auto logged = TRY(db.optional<LogVersion>(R"(
      SELECT v.hlc_wall_ms, v.hlc_counter, v.operation_id, v.device_id, l.value_json
      FROM sync_field_versions v LEFT JOIN sync_log_values l USING (record_uid, field)
      WHERE v.record_uid = ?1 AND v.field = ?2)",
                                            record, field));
  // Until here `value` holds the raw JSON text of the column, which is now replaced by the decoded
  // field value.
  if (logged && logged->value) logged->value = TRY(read_value_json(*logged->value));
  return logged;
}

// Overwrites without comparing versions, so the caller must already have settled that `op` is to
// stand as the logged one. Both writes belong in one transaction, or a version could be paired
// with the value of another.
SqlResult<void> store_log_version(sqlite::Connection& db, const Operation& op) {
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO sync_field_versions
        (record_uid, field, hlc_wall_ms, hlc_counter, operation_id, device_id)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6))",
                 op.record, op.field, op.wall, op.count, op.id, op.device));
  TRY(db.execute(
      "INSERT OR REPLACE INTO sync_log_values (record_uid, field, value_json) VALUES (?1, ?2, ?3)",
      op.record, op.field, json::write(op.value)));
  return {};
}

// Reports malformed JSON as a database error, so that functions returning `SqlResult` can pass it
// on with TRY.
SqlResult<FieldValue> read_value_json(std::string_view text) {
  return json::read<FieldValue>(text).map_error(
      [](const json::Error& error) { return sqlite::Error{0, "value_json: " + error.message}; });
}

}  // namespace vorlen::catalog::sync
