/*
 * Removes a shoot together with the files that no other shoot holds, in parts of limited size.
 * Each part runs as an edit of its own: it takes the next files in id order, deletes them with the
 * import folders they empty, and reports whether the shoot itself went. remove_shoot repeats this
 * until it did.
 */
#include "catalog/edits/removal/remove_shoot.h"

#include "catalog/edits/removal/photos.h"
#include "catalog/edits/transaction.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog {
namespace {

// Files that another shoot also holds are passed over and stay in the catalog.
SqlResult<std::vector<ImageRef>> own_files(sqlite::Connection& db, std::int64_t shoot,
                                           std::size_t most) {
  return db.all<ImageRef>(R"(
      SELECT i.id, i.uid FROM shoot_images m CROSS JOIN images i ON i.id = m.image_id
      WHERE m.shoot_id = ?1
        AND NOT EXISTS (SELECT 1 FROM shoot_images WHERE image_id = i.id AND shoot_id <> ?1)
      ORDER BY m.image_id LIMIT ?2)",
                          shoot, static_cast<std::int64_t>(most));
}

// Deletes the files, and the import folders that they leave empty.
SqlResult<void> delete_with_folders(sqlite::Connection& db, std::span<const ImageRef> files) {
  std::vector<ImageId> ids;
  for (const ImageRef& file : files) ids.push_back(file.id);
  // Read before the delete, because afterwards no row tells which folders the files were in.
  const auto folders = TRY(db.all<std::int64_t>(R"(
      SELECT DISTINCT import_folder_id FROM images
      WHERE id IN (SELECT value FROM json_each(?1)) AND import_folder_id IS NOT NULL)",
                                                id_list(ids)));
  TRY(delete_files_in(db, files));
  for (const std::int64_t folder : folders) {
    TRY(db.execute(R"(
        DELETE FROM import_folders
        WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM images WHERE import_folder_id = ?1))",
                   folder));
  }
  return {};
}

Edited<ShootPart> remove_part_in(sqlite::Connection& db, std::string_view uid, std::size_t most) {
  const std::int64_t id = TRY(shoot_row_id(db, uid));
  const bool is_synced = TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM sync_shoots WHERE shoot_uid = ?1 AND state <> 'not_synced')",
      uid));
  if (is_synced) return fail(EditErrorCode::synced_shoot);

  ShootPart part{.removed = TRY(own_files(db, id, most))};
  // Fewer files than asked for means that none are left after these. With a limit of 2, five files
  // go as 2, 2 and 1, and the shoot leaves with the third part; four files need a third, empty
  // part to take the shoot.
  if (part.removed.size() < most) {
    // The shoot goes before the last of its files, which spares it a new revision for each.
    TRY(db.execute("DELETE FROM shoots WHERE id = ?1", id));
    part.shoot_is_gone = true;
  }
  TRY(delete_with_folders(db, part.removed));
  return part;
}

}  // namespace

Edited<ShootPart> remove_shoot_part(sqlite::Connection& db, std::string_view uid,
                                    std::size_t most) {
  TRY(check_removal_allowed(db));
  return run_edit(db, TrialFeature::delete_, [&](LibraryMode) {
    // A limit of 0 would never find fewer files than asked for, so the shoot would never go and
    // remove_shoot would not end.
    return remove_part_in(db, uid, std::max<std::size_t>(most, 1));
  });
}

Edited<std::vector<ImageRef>> remove_shoot(sqlite::Connection& db, std::string_view uid) {
  std::vector<ImageRef> removed;
  for (bool gone = false; !gone;) {
    // A failure ends the loop with the error alone, without the list of files that earlier parts
    // removed.
    ShootPart part = TRY(remove_shoot_part(db, uid));
    removed.insert(removed.end(), part.removed.begin(), part.removed.end());
    gone = part.shoot_is_gone;
  }
  return removed;
}

}  // namespace vorlen::catalog
