#include "catalog/edits/removal/remove_shoot.h"

#include "catalog/edits/removal/photos.h"
#include "catalog/edits/transaction.h"

namespace vorlen::catalog {
namespace {

Edited<std::vector<ImageRef>> remove_shoot_in(sqlite::Connection& db, std::string_view uid) {
  const std::int64_t id = TRY(shoot_row_id(db, uid));
  const bool is_synced = TRY(db.one<bool>(
      "SELECT EXISTS (SELECT 1 FROM sync_shoots WHERE shoot_uid = ?1 AND state <> 'not_synced')",
      uid));
  if (is_synced) return fail(EditErrorCode::synced_shoot);

  auto own_files = TRY(db.all<ImageRef>(R"(
      SELECT i.id, i.uid FROM shoot_images m CROSS JOIN images i ON i.id = m.image_id
      WHERE m.shoot_id = ?1
        AND NOT EXISTS (SELECT 1 FROM shoot_images WHERE image_id = i.id AND shoot_id <> ?1)
      ORDER BY m.image_id)",
                                        id));
  const auto folders = TRY(db.all<std::int64_t>(R"(
      SELECT DISTINCT i.import_folder_id FROM shoot_images m CROSS JOIN images i ON i.id = m.image_id
      WHERE m.shoot_id = ?1 AND i.import_folder_id IS NOT NULL)",
                                                id));

  // The shoot goes first, which spares it a new revision for each file.
  TRY(db.execute("DELETE FROM shoots WHERE id = ?1", id));
  TRY(delete_files_in(db, own_files));
  for (const std::int64_t folder : folders) {
    TRY(db.execute(R"(
        DELETE FROM import_folders
        WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM images WHERE import_folder_id = ?1))",
                   folder));
  }
  return own_files;
}

}  // namespace

Edited<std::vector<ImageRef>> remove_shoot(sqlite::Connection& db, std::string_view uid) {
  TRY(check_removal_allowed(db));
  return run_edit(db, TrialFeature::delete_, [&](LibraryMode) { return remove_shoot_in(db, uid); });
}

}  // namespace vorlen::catalog
