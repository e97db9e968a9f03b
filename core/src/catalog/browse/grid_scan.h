#pragma once

#include "catalog/browse/grid_index.h"

namespace vorlen::catalog {

// Photos without a value for the sort come last in both directions, and ties go by id.
NAMED_ENUM(GridSort, capture, filename, score, sharpness);

struct GridOrder {
  std::optional<std::string> shoot_uid;  // The whole library when there is none.
  GridSort sort = GridSort::capture;
  bool descending = false;

  bool operator==(const GridOrder&) const = default;
};

constexpr std::size_t grid_capacity = 2'000'000;

// Reads a scope into an index, which has sections only in capture order. Nothing when the scope
// holds more than `capacity` photos. The caller holds a read transaction on `db` and on each
// connection `beside` it, all at the same state of the catalog; the whole library is then read in
// parts at once, one a connection.
SqlResult<std::optional<GridIndex>> build_grid_index(
    sqlite::Connection& db, const GridOrder& order, CullFilter filter,
    std::size_t capacity = grid_capacity, std::span<sqlite::Connection* const> beside = {});

}  // namespace vorlen::catalog
