/*
 * Builds real catalogs for tests and fills them with rows by direct SQL and the store's own image
 * insert. A library is made under a lease that is then handed to the open connection. The row
 * helpers throw or fail through `must`, so a test need not check each step, and they return ids
 * that later calls take.
 */
#include "testing/test_catalog.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <stdexcept>

#include "base/text.h"
#include "base/uuid.h"
#include "catalog/store/images.h"
#include "catalog/store/open.h"

namespace vorlen::testing {

void restore_into(sqlite::Connection& db, const Path& copy) {
  sqlite::Connection source = must(sqlite::Connection::open(copy, sqlite::Access::read_only));
  sqlite3_backup* backup = sqlite3_backup_init(db.handle(), "main", source.handle(), "main");
  if (backup == nullptr) throw std::runtime_error(sqlite3_errmsg(db.handle()));
  // A page count of -1 copies the whole database in a single step. Finishing comes before the
  // check because it frees the backup whatever the step gave.
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
    throw std::runtime_error(fmt::format("the copy could not be restored: {}", stepped));
  }
}

catalog::CatalogConnection create_library(const Path& folder) {
  const files::Dir dir = must(files::Dir::create_all(folder));
  // The lease is taken before the catalog file is created and built, and the same lease opens it.
  const auto lease = must(catalog::CatalogLease::acquire_in(dir, {"app.vorlen.tests", "test"}));
  must(dir.create_new(catalog::catalog_file_name));
  must(catalog::build_catalog(lease->catalog_path()));
  return must(catalog::open_catalog_leased(lease));
}

std::int64_t CatalogRows::add_root(const Path& path, std::string_view kind) const {
  run("INSERT INTO roots (uid, kind, path, label) VALUES (?1, ?2, ?3, ?4)", new_uid(), kind,
      path.native(), path.filename().native());
  // Must follow its insert directly, as another insert on this connection would change the answer.
  return db_->last_insert_rowid();
}

Added CatalogRows::add_photo(const PhotoRow& photo) const {
  // With a highest image id of 7 the default name is "IMG_0008.JPG"; an empty table gives
  // "IMG_0001.JPG".
  const Path path =
      photo.path.empty()
          ? fmt::format("IMG_{:04}.JPG", one("SELECT COALESCE(max(id), 0) + 1 FROM images"))
          : photo.path;
  // Lowercased so that ".JPG" counts as JPEG, as in the default name.
  const std::string extension = text::ascii_lower(path.extension().native());
  const bool is_jpeg = extension == ".jpg" || extension == ".jpeg";
  const std::string uid = new_uid();
  const std::int64_t id = must(catalog::insert_native_image(
      *db_,
      {uid, photo.root_id != 0 ? photo.root_id : first_root(), "/" + path.native(),
       path.filename().native(), is_jpeg ? catalog::FileType::developed : catalog::FileType::raw,
       photo.capture_ts},
      files::NameRules{}));
  // One capture time fills both columns, and the row is marked as already probed.
  run(R"(INSERT INTO image_meta (image_id, capture_ts, exif_capture_ts, exif_probed)
         VALUES (?1, ?2, ?2, 1))",
      id, photo.capture_ts);
  if (photo.cull != 0) run("UPDATE images SET cull = ?2 WHERE id = ?1", id, photo.cull);
  return {id, uid};
}

Added CatalogRows::add_shoot(std::string_view name,
                             const std::vector<std::int64_t>& image_ids) const {
  const std::string uid = new_uid();
  run("INSERT INTO shoots (uid, name) VALUES (?1, ?2)", uid, name);
  const std::int64_t id = db_->last_insert_rowid();
  for (const std::int64_t image_id : image_ids) {
    run("INSERT INTO shoot_images (shoot_id, image_id) VALUES (?1, ?2)", id, image_id);
  }
  return {id, uid};
}

void CatalogRows::pair(std::int64_t a, std::int64_t b) const {
  // The sum less a row's own id is the other's id: for 5 and 8, row 5 gets 13 - 5 = 8 and row 8
  // gets 5.
  run("UPDATE images SET pair_image_id = ?1 + ?2 - id WHERE id IN (?1, ?2)", a, b);
}

std::int64_t CatalogRows::first_root() const {
  // `min` over an empty table still returns one row, holding NULL, hence the optional.
  const auto id = one<std::optional<std::int64_t>>("SELECT min(id) FROM roots");
  return id ? *id : add_root(default_root_);
}

}  // namespace vorlen::testing
