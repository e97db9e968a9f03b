#pragma once

#include "catalog/browse/keyset.h"
#include "catalog/store/cull_state.h"

// Logical photos as the grid draws them.
namespace vorlen::catalog {

struct GridMember {
  ImageId id = 0;
  std::string uid;
  std::string filename;
  std::string file_type;  // "raw", "developed" or "social".
  CullState cull = CullState::unflagged;
  bool missing = false;
  bool replaced_by_link = false;      // It is missing because a link took the place of its folder.
  std::int64_t preview_revision = 0;  // How often its previews were made again.
  bool original_changed = false;      // Another program changed its file since it was taken in.
  bool partly_read = false;           // Its previews show only what could be read of its file.
};

struct GridItem {
  ImageId logical_id = 0;
  std::optional<std::int64_t> capture_ts;
  std::optional<double> score;
  bool pairing_warning = false;
  // The file that is shown, with the photo's verdict, and its facts.
  GridMember primary;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> file_size;
  int rotation = 0;
  std::optional<GridMember> secondary;
};

// A photo is in a root or a shoot when either of its files is.
struct GridFilter {
  std::optional<std::int64_t> root_id;
  std::optional<CullState> cull;
  std::optional<std::string> shoot_uid;
  bool include_missing = false;
};

SqlResult<std::vector<GridItem>> grid_page(sqlite::Connection& db, const GridFilter& filter,
                                           const std::optional<ImageKey>& after,
                                           std::uint32_t limit);

// In the order of `ids`, leaving out repeats and ids that no file has.
SqlResult<std::vector<GridItem>> grid_photos(sqlite::Connection& db, ImageIds ids);

}  // namespace vorlen::catalog
