/*
 * Settles which photos a removal may take and deletes their rows. A selection is turned into
 * owners, each owner into its file rows, and the flattened files are checked against syncing
 * shoots before anything is deleted. Lists of ids travel as one bound JSON text that json_each
 * unpacks. Nothing here opens a transaction, so a caller that gets an error midway has to roll
 * back its own.
 */
#include "catalog/edits/removal/photos.h"

#include "catalog/edits/removal/search_rows.h"
#include "catalog/edits/transaction.h"

namespace vorlen::catalog {
namespace {

// The call is qualified because this function hides the one of the same name in the enclosing
// namespace.
std::string id_list(std::span<const ImageRef> files) {
  std::vector<ImageId> ids;
  for (const ImageRef& file : files) ids.push_back(file.id);
  return catalog::id_list(ids);
}

// The owner and, of a native pair, the partner. A converted partner is a photo of its own to 1.3.
SqlResult<std::vector<FileRow>> file_rows(sqlite::Connection& db, ImageId owner) {
  // Without a partner the subquery is NULL and only the owner matches. The left join keeps a file
  // that has no metadata, and NULLIF turns empty text into an absent value.
  return db.all<FileRow>(R"(
      SELECT i.id, i.uid, r.path, i.rel_path, m.file_size, NULLIF(m.quick_fp, ''),
             NULLIF(r.volume_uuid, ''), i.set_aside, i.filename
      FROM images i JOIN roots r ON r.id = i.root_id LEFT JOIN image_meta m ON m.image_id = i.id
      WHERE i.id IN (?1, (SELECT pair_image_id FROM images WHERE id = ?1))
        AND (i.id = ?1 OR (i.pair_image_id = ?1 AND i.origin = 'native'))
      ORDER BY i.id)",
                         owner);
}

}  // namespace

Edited<std::vector<PhotoRows>> removable_photos(sqlite::Connection& db, ImageIds selection) {
  TRY(check_removal_allowed(db));
  TRY(check_selection(selection));
  const std::vector<ImageId> owners = TRY(cull_logical_ids(db, selection));
  std::vector<PhotoRows> photos;
  for (const ImageId owner : owners) photos.push_back({owner, TRY(file_rows(db, owner))});
  // Checked over the files, not the owners, because a shoot may hold only the partner of a pair.
  TRY(refuse_synced_files(db, files_of(photos)));
  return photos;
}

std::vector<ImageRef> files_of(std::span<const PhotoRows> photos) {
  std::vector<ImageRef> files;
  for (const PhotoRows& photo : photos) {
    for (const FileRow& file : photo.files) files.push_back({file.id, file.uid});
  }
  return files;
}

Edited<void> check_removal_allowed(sqlite::Connection& db) {
  if (TRY(upgrade::require(db, TrialFeature::delete_)) != LibraryMode::normal) {
    return fail(EditErrorCode::remove_unsupported);
  }
  return {};
}

Edited<void> refuse_synced_files(sqlite::Connection& db, std::span<const ImageRef> files) {
  // CROSS JOIN makes SQLite keep this join order, starting from the given files. An empty list
  // finds nothing and passes, as does a shoot without a sync row.
  const bool any_synced = TRY(db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM json_each(?1) file
                     CROSS JOIN shoot_images m ON m.image_id = file.value
                     CROSS JOIN shoots s ON s.id = m.shoot_id
                     CROSS JOIN sync_shoots ss ON ss.shoot_uid = s.uid
                     WHERE ss.state <> 'not_synced'))",
                                           id_list(files)));
  if (any_synced) return fail(EditErrorCode::synced_shoot);
  return {};
}

SqlResult<void> delete_files_in(sqlite::Connection& db, std::span<const ImageRef> files) {
  // The hold begins while the rows still exist and is finished, and used up, once they are gone.
  NameIndexHold names = TRY(NameIndexHold::begin(db, files));
  TRY(delete_search_rows_in(db, files));
  TRY(db.execute("DELETE FROM images WHERE id IN (SELECT value FROM json_each(?1))",
                 id_list(files)));
  return std::move(names).finish(db);
}

// Redoing a removal needs this on its own, since the recorded changeset leaves the search index
// out.
SqlResult<void> delete_search_rows_in(sqlite::Connection& db, std::span<const ImageRef> files) {
  TRY(db.execute("DELETE FROM images_fts WHERE rowid IN (SELECT value FROM json_each(?1))",
                 id_list(files)));
  return {};
}

}  // namespace vorlen::catalog
