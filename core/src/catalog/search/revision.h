#pragma once

#include "base/sqlite/connection.h"
#include "catalog/search/error.h"

namespace vorlen::catalog::search {

// Rises with every change that can alter what a search finds.
inline SqlResult<std::int64_t> revision(sqlite::Connection& db) {
  return db.one<std::int64_t>("SELECT revision FROM catalog_revision WHERE id = 1");
}

// Asked before and after reading, so that no answer mixes two states of the catalog.
inline Searched<void> require_revision(sqlite::Connection& db, std::int64_t expected) {
  if (TRY(revision(db)) != expected) return fail(SearchError::stale());
  return {};
}

}  // namespace vorlen::catalog::search
