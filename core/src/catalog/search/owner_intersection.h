#pragma once

#include "base/sqlite/connection.h"
#include "catalog/search/descriptor.h"
#include "catalog/search/error.h"

namespace vorlen::catalog::search {

// The number of photos that match every term of a search of two terms or more, with no date, shoot
// or verdict filter, while the index is complete. Bounded, a count above 2000 is given as 2001 and
// a smaller one may be too high. Nothing where the road does not apply: exactly, the general
// intersection of names, shoots, cameras and lenses is left to the caller's seeded scan.
Searched<std::optional<std::int64_t>> indexed_owner_intersection(sqlite::Connection& db,
                                                                 const QueryDescriptor& query,
                                                                 bool index_available,
                                                                 bool bounded);

}  // namespace vorlen::catalog::search
