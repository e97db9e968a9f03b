#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/edit_error.h"
#include "catalog/store/logical_photo.h"

// From the photos that the user selected to the files that an edit touches. Every list that comes
// back is ascending and without repeats, and an id that no file has is `not_found`.
namespace vorlen::catalog {

constexpr std::size_t max_selection = 1000;

struct ImageRef {
  ImageId id = 0;
  std::string uid;
};

// A selection is 1 to 1,000 positive ids.
Edited<void> check_selection(ImageIds ids);

Edited<std::string> image_uid(sqlite::Connection& db, ImageId id);

// The other file to which a decision about this one applies.
SqlResult<std::optional<ImageId>> cull_partner(sqlite::Connection& db, ImageId id);
// The files with their partners.
Edited<std::vector<ImageId>> cull_target_ids(sqlite::Connection& db, ImageIds ids);
// The owners of the files' logical photos.
Edited<std::vector<ImageId>> cull_logical_ids(sqlite::Connection& db, ImageIds ids);
// Whether each of the files, or else its partner, is in the shoot.
SqlResult<bool> cull_targets_in_shoot(sqlite::Connection& db, std::string_view shoot_uid,
                                      ImageIds ids);

// The files with those they link to, whether or not the link is returned. These move and turn
// together.
Edited<std::vector<ImageId>> with_linked_files(sqlite::Connection& db, ImageIds ids);
// The same for a selection, which is checked first.
Edited<std::vector<ImageRef>> checked_members(sqlite::Connection& db, ImageIds ids);

}  // namespace vorlen::catalog
