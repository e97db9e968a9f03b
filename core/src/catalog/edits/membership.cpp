/*
 * Adds files to shoots and takes them out, keeping the change log and the sync records in step
 * with the table. Both edits answer false and write nothing when the membership is already as
 * asked. `MembershipBatch` marks the shoots that a transaction is filling, and
 * `PassSession::commit_finish` refuses to finish while any mark is left.
 */
#include "catalog/edits/membership.h"

#include "catalog/edits/legacy_log.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"

namespace vorlen::catalog {

SqlResult<bool> is_member(sqlite::Connection& db, std::int64_t shoot_id, ImageId image_id) {
  return db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM shoot_images WHERE shoot_id = ?1 AND image_id = ?2)", shoot_id,
      image_id);
}

Edited<bool> add_image_to_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                   const ShootMembershipRequest& request) {
  const std::int64_t shoot_id = TRY(shoot_row_id(db, request.shoot_uid));
  const ImageRef photo{TRY(image_row_id(db, request.image_uid)), request.image_uid};
  if (TRY(is_member(db, shoot_id, photo.id))) return false;

  TRY(db.execute(
      "INSERT INTO shoot_images (shoot_id, image_id, added_at) VALUES (?1, ?2, datetime('now'))",
      shoot_id, photo.id));
  // Logged after the insert, because the log reads the scene and time from the new row.
  TRY(LegacyLog(db, mode).joined(request.shoot_uid, photo));
  TRY(sync::emit_after_edit(db, photo.uid, sync::membership_field(request.shoot_uid),
                            sync::kinds::add, "1"));
  TRY(sync::emit_photo_metadata(db, photo.uid));
  return true;
}

Edited<bool> remove_image_from_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                        const ShootMembershipRequest& request) {
  const std::int64_t shoot_id = TRY(shoot_row_id(db, request.shoot_uid));
  const ImageRef photo{TRY(image_row_id(db, request.image_uid)), request.image_uid};
  if (!TRY(is_member(db, shoot_id, photo.id))) return false;

  // Must come before the delete, which would take away the row that the log entry is read from.
  TRY(LegacyLog(db, mode).leaving(request.shoot_uid, photo));
  TRY(db.execute("DELETE FROM shoot_images WHERE shoot_id = ?1 AND image_id = ?2", shoot_id,
                 photo.id));
  TRY(sync::emit_after_edit(db, photo.uid, sync::membership_field(request.shoot_uid),
                            sync::kinds::remove, std::nullopt));
  return true;
}

Edited<void> MembershipBatch::enter(sqlite::Connection& db, const std::string& shoot_uid) {
  if (entered_.contains(shoot_uid)) return {};
  const std::int64_t id = TRY(shoot_row_id(db, shoot_uid));
  // Runs once per shoot and batch, however many files follow, since `entered_` remembers the uid
  // only after both statements succeed.
  TRY(db.execute("UPDATE shoots SET membership_rev = membership_rev + 1 WHERE id = ?1", id));
  TRY(db.execute("INSERT OR IGNORE INTO shoot_membership_batch (shoot_id) VALUES (?1)", id));
  entered_.insert(shoot_uid);
  return {};
}

Edited<void> MembershipBatch::finish(sqlite::Connection& db) {
  if (entered_.empty()) return {};
  // Clears every mark in the table, not just those for `entered_`.
  TRY(db.execute("DELETE FROM shoot_membership_batch"));
  entered_.clear();
  return {};
}

}  // namespace vorlen::catalog
