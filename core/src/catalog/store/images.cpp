/*
 * Stores a new image in two tables, `images` and its full-text index, tied together by one row id.
 */
#include "catalog/store/images.h"

#include "catalog/store/path_key.h"

namespace vorlen::catalog {

SqlResult<std::int64_t> insert_native_image(sqlite::Connection& db, const NewImage& image,
                                            std::optional<files::NameRules> rules) {
  const std::optional<std::string> key = path_key(image.rel_path, rules);
  TRY(db.execute(R"(
      INSERT INTO images (uid, root_id, rel_path, filename, file_type, capture_ts, origin, path_key,
                          path_key_state)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'native', ?7, ?8))",
                 image.uid, image.root_id, image.rel_path, image.filename, image.file_type,
                 image.capture_ts, key, path_key_state(key)));
  // Read before the next insert, which may change what the connection reports as its last row id.
  // The full-text row reuses this id, so a search hit leads straight to its image.
  const std::int64_t id = db.last_insert_rowid();
  TRY(db.execute(
      "INSERT INTO images_fts (rowid, filename, tags, description) VALUES (?1, ?2, '', '')", id,
      image.filename));
  return id;
}

}  // namespace vorlen::catalog
