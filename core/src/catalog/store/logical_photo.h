#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/connection.h"

// A RAW file and the JPEG taken with it are two rows of `images` and one logical photo. One of the
// rows, the owner, stands for it. Every query applies the rule through the texts named here.
namespace vorlen::catalog {

using ImageId = std::int64_t;
using ImageIds = std::span<const ImageId>;

// `sql` with these names replaced by their texts:
//
//   {owner_join}       FROM `images i`, with its link target `direct` and its partner `p`
//   {is_owner}         true for exactly one row `i` of each logical photo
//   {display_id}       the file to show: a present one before a missing one, then the RAW
//   {pairing_warning}  true when the links stored for `i` contradict each other
//   {owner_of}         a subquery for the owner's id, to be followed by any image's id
//   {in_shoot}         true when either file is in the shoot with id ?1. It drives the query from
//                      the shoot's members, so the size of the library does not matter.
std::string logical_sql(std::string_view sql);

// What the rule reads of one row of `images`.
struct ImageLink {
  ImageId id = 0;
  std::optional<ImageId> pair;  // `pair_image_id`
  bool native = true;           // `origin` is 'native'
  bool sourced = false;         // `source_pair_uid` is set
};

// The rule of `{is_owner}` and of the partner `p` of `{owner_join}` over rows read in one pass,
// which for a whole library is several times faster than joining in SQL. `links` must be in order
// of id. For each row: nothing unless it is its photo's owner, else its partner's id, or its own
// when it has none.
std::vector<std::optional<ImageId>> logical_partners(std::span<const ImageLink> links);

// The owner of the logical photo that holds this file; nothing when there is no such file.
SqlResult<std::optional<ImageId>> owner_of(sqlite::Connection& db, ImageId id);

// The ids as a JSON array, to be bound as one parameter and read with `json_each`.
std::string id_list(ImageIds ids);

}  // namespace vorlen::catalog
