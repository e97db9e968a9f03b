#pragma once

#include <optional>
#include <string>

#include "catalog/edits/selection.h"
#include "catalog/edits/transaction.h"
#include "catalog/store/cull_state.h"

// Writing decisions. One made about either file of a pair is made about both, and the functions
// answer whether any row changed.
namespace vorlen::catalog {

// `images.cull`. Never having been decided shows as unflagged, but is not the same value.
using StoredCull = std::optional<CullState>;

// The word by which sync and the change log know a value.
std::optional<std::string> source_value(StoredCull cull);

Edited<bool> set_cull_in(sqlite::Connection& db, LibraryMode mode, const std::string& uid,
                         StoredCull cull);
Edited<bool> set_cull_many_in(sqlite::Connection& db, LibraryMode mode, ImageIds ids,
                              CullState cull);

}  // namespace vorlen::catalog
