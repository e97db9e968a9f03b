/*
 * Holds back the trigger-kept index of file names while many photo rows go or come back, then
 * rewrites the affected entries in one pass. The hold gathers pairings before the change and again
 * after it, since neither look alone sees them all. Both ends must run in one transaction, because
 * the index state reads as not begun in between.
 */
#include "catalog/edits/removal/search_rows.h"

#include <algorithm>

#include "catalog/edits/removal/photos.h"

namespace vorlen::catalog {
namespace {

// Looks along the pointer both ways: if 5 points at 4 but not the reverse, asking for either id
// finds the other.
SqlResult<std::vector<ImageId>> neighbours_of(sqlite::Connection& db, const std::string& ids) {
  return db.all<ImageId>(R"(
      SELECT pair_image_id FROM images
      WHERE id IN (SELECT value FROM json_each(?1)) AND pair_image_id IS NOT NULL
      UNION SELECT id FROM images WHERE pair_image_id IN (SELECT value FROM json_each(?1)))",
                         ids);
}

}  // namespace

SqlResult<NameIndexHold> NameIndexHold::begin(sqlite::Connection& db,
                                              std::span<const ImageRef> files) {
  NameIndexHold hold;
  const auto [available, last_id] = TRY(
      db.one<std::pair<bool, std::int64_t>>("SELECT available, last_id FROM search_index_state"));
  // The triggers keep the index once it is complete, and the part that a build has made so far.
  if (!available && last_id == 0) return hold;
  for (const ImageRef& file : files) hold.ids_.push_back(file.id);
  // Must come before the rows change, as a deleted row takes its pointer with it.
  hold.neighbours_ = TRY(neighbours_of(db, id_list(hold.ids_)));
  // Read by the triggers alone, and set back before the transaction ends.
  TRY(db.execute("UPDATE search_index_state SET available = 0, last_id = 0"));
  hold.held_ = Held{available, last_id};
  return hold;
}

SqlResult<void> NameIndexHold::finish(sqlite::Connection& db) && {
  if (!held_) return {};
  TRY(db.execute("UPDATE search_index_state SET available = ?1, last_id = ?2", held_->available,
                 held_->last_id));
  // Finds pairings that exist only now, such as those of rows just brought back.
  std::vector<ImageId> touched = TRY(neighbours_of(db, id_list(ids_)));
  touched.insert(touched.end(), ids_.begin(), ids_.end());
  touched.insert(touched.end(), neighbours_.begin(), neighbours_.end());
  std::ranges::sort(touched);
  touched.erase(std::ranges::unique(touched).begin(), touched.end());
  const std::string list = id_list(touched);
  TRY(db.execute(
      "DELETE FROM search_filename_trigram WHERE rowid IN (SELECT value FROM json_each(?1))",
      list));
  // In a half-built index with last_id 3, owners up to 3 are written and later ones are left to
  // the build.
  TRY(db.execute(R"(
      INSERT INTO search_filename_trigram (rowid, filename)
      SELECT owner_id, filename FROM search_owner_document
      WHERE owner_id IN (SELECT value FROM json_each(?1)) AND (?2 OR owner_id <= ?3))",
                 list, held_->available, held_->last_id));
  TRY(db.execute("UPDATE search_filename_revision SET revision = revision + 1 WHERE id = 1"));
  return {};
}

SqlResult<void> restore_search_rows_in(sqlite::Connection& db, std::span<const ImageRef> files) {
  // Clears first, so that each file ends with a single row.
  TRY(delete_search_rows_in(db, files));
  std::vector<ImageId> ids;
  for (const ImageRef& file : files) ids.push_back(file.id);
  TRY(db.execute(R"(
      INSERT INTO images_fts (rowid, filename, tags, description)
      SELECT id, filename, '', '' FROM images WHERE id IN (SELECT value FROM json_each(?1)))",
                 id_list(ids)));
  return {};
}

}  // namespace vorlen::catalog
