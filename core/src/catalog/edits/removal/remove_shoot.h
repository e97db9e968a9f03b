#pragma once

#include <string_view>
#include <vector>

#include "catalog/edits/selection.h"

namespace vorlen::catalog {

// Deletes a shoot, and from the catalog the files that are in no other, which it answers by id.
// Nothing on disk is touched. A shoot that syncs is refused.
Edited<std::vector<ImageRef>> remove_shoot(sqlite::Connection& db, std::string_view uid);

}  // namespace vorlen::catalog
