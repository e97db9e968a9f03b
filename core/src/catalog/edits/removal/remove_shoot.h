#pragma once

#include <string_view>
#include <vector>

#include "catalog/edits/selection.h"

namespace vorlen::catalog {

// A shoot's files that are in no other shoot, as many as one transaction removes: it holds the
// writer, which every decision needs, for some tens of milliseconds.
constexpr std::size_t files_per_shoot_part = 250;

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
