#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/catalog_connection.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::testing {

// A photo row, with its `image_meta` row. A name that ends in ".jpg" or ".jpeg" is a developed
// file, any other a RAW one.
struct PhotoRow {
  std::string path = {};  // Below the root, without a leading slash; "IMG_<n>.JPG" when empty.
  std::optional<std::int64_t> capture_ts = {};
  int cull = 0;
  std::int64_t root_id = 0;  // The first root when 0, which is made if there is none.
};

// The uid of a row that a test made, with its id.
struct Added {
  std::int64_t id;
  std::string uid;
};

// Makes a library in `folder`, which is made too if it is missing, and opens its catalog.
catalog::CatalogConnection create_library(const Path& folder);

// Puts what the catalog file at `copy` holds in place of all that `db` holds, as a drive that came
// back without the commits made since the copy would leave it.
void restore_into(sqlite::Connection& db, const Path& copy);

// Adds rows to any catalog in a line each. It makes no files.
class CatalogRows {
 public:
  explicit CatalogRows(sqlite::Connection& db, Path default_root = "/photos")
      : db_(&db), default_root_(std::move(default_root)) {}

  std::int64_t add_root(const Path& path, std::string_view kind = "import") const;
  Added add_photo(const PhotoRow& photo = {}) const;
  Added add_shoot(std::string_view name, const std::vector<std::int64_t>& image_ids = {}) const;
  // Links two photos as one RAW+JPEG pair.
  void pair(std::int64_t a, std::int64_t b) const;

  // SQL that has to work.
  template <class... Args>
  void run(std::string_view sql, const Args&... args) const {
    must(db_->execute(sql, args...));
  }
  template <class Row = std::int64_t, class... Args>
  Row one(std::string_view sql, const Args&... args) const {
    return must(db_->one<Row>(sql, args...));
  }
  template <class Row = std::int64_t, class... Args>
  std::vector<Row> all(std::string_view sql, const Args&... args) const {
    return must(db_->all<Row>(sql, args...));
  }

 private:
  std::int64_t first_root() const;

  sqlite::Connection* db_;
  Path default_root_;
};

namespace detail {

struct TempLibrary {
  TempDir temp;
  catalog::CatalogConnection db = create_library(temp / "library");
};

}  // namespace detail

// An open library in `temp / "library"`. Its first root, unless one is added, is `temp / "photos"`.
//
//   TestCatalog catalog;
//   const Added photo = catalog.add_photo({.path = "day 1/a.CR3", .cull = 1});
//   const Added shoot = catalog.add_shoot("Wedding", {photo.id});
//   rename_shoot(catalog.db, shoot.uid, "Ann and Bo");
struct TestCatalog : detail::TempLibrary, CatalogRows {
  TestCatalog() : CatalogRows(db, temp / "photos") {}
};

}  // namespace vorlen::testing
