#pragma once

#include "base/bytes.h"
#include "catalog/browse/grid_scan.h"

namespace vorlen::catalog {

// What a layout of the whole library was read from. The catalog's revision rises with every change
// that can move, add, take away, pair or head a photo in the grid, and is never set back, not even
// by an undo; with the catalog's name among its copies and its schema, it tells whether a layout
// kept from an earlier run still shows the catalog as it is.
struct LayoutStamp {
  std::string catalog_name;
  // Where the catalog's file is, where what it is could not be read: two copies of one library
  // then share its name, and only their places tell them apart. Empty otherwise, so that a library
  // whose disk is mounted elsewhere keeps its layout.
  std::string catalog_place;
  std::int64_t schema_version = 0;
  std::int64_t catalog_revision = 0;
  GridOrder order;

  bool operator==(const LayoutStamp&) const = default;
};

// The stamp of what a read transaction on `db` sees, for the catalog named `catalog_name`.
SqlResult<LayoutStamp> read_layout_stamp(sqlite::Connection& db, std::string catalog_name,
                                         const GridOrder& order, std::string catalog_place = {});
// Only the revision, which changes while the rest of the stamp stays.
SqlResult<std::int64_t> read_catalog_revision(sqlite::Connection& db);

// A layout of the whole library and its stamp, as the next run of the application reads it before
// the catalog: some two bytes a photo, in one piece, where the rows that it is read from lie
// across most of the catalog's file.
Bytes write_kept_layout(const LayoutStamp& stamp, const GridIndex& index);

struct KeptLayout {
  LayoutStamp stamp;
  GridIndex index;
};

// Nothing unless `bytes` is a whole layout as `write_kept_layout` made it, in this format.
std::optional<KeptLayout> read_kept_layout(ByteView bytes, CullFilter filter);

}  // namespace vorlen::catalog
