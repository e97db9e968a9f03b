#pragma once

#include <string_view>
#include <vector>

#include "catalog/edits/selection.h"

namespace vorlen::catalog {

// A shoot's files that are in no other shoot, as many as one transaction removes: few enough that a
// decision, which needs the same writer, is hardly held up by a part.
constexpr std::size_t files_per_shoot_part = 100;

struct ShootPart {
  std::vector<ImageRef> removed;  // By id.
  bool shoot_is_gone = false;
};

// Deletes from the catalog up to `most` of the files that are in this shoot alone, in a
// transaction of its own, so that others may write between the parts of a large shoot; once none
// is left, the shoot goes too. Nothing on disk is touched. A shoot that syncs is refused.
Edited<ShootPart> remove_shoot_part(sqlite::Connection& db, std::string_view uid,
                                    std::size_t most = files_per_shoot_part);

// All the parts in a row: deletes a shoot, and from the catalog the files that are in no other,
// which it answers by id.
Edited<std::vector<ImageRef>> remove_shoot(sqlite::Connection& db, std::string_view uid);

}  // namespace vorlen::catalog
