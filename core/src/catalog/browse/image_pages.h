#pragma once

#include "catalog/browse/keyset.h"
#include "catalog/store/cull_state.h"

// Pages of files, not of logical photos: a RAW file and its JPEG are two rows here.
namespace vorlen::catalog {

struct ImageRow {
  ImageId id = 0;
  std::string uid;
  std::string filename;
  std::optional<std::int64_t> capture_ts;
  CullState cull_effective = CullState::unflagged;
};

// Of the files with one verdict, or of all.
SqlResult<std::vector<ImageRow>> image_page(sqlite::Connection& db, std::optional<CullState> cull,
                                            const std::optional<ImageKey>& after,
                                            std::uint32_t limit);
SqlResult<std::int64_t> count_by_cull(sqlite::Connection& db, CullState cull);

struct SearchHit {
  ImageId id = 0;
  double score = 0;  // Lower is better.
};

// Files whose name holds `phrase`, best first. The phrase is never taken as search syntax.
SqlResult<std::vector<SearchHit>> search_page(sqlite::Connection& db, std::string_view phrase,
                                              const std::optional<SearchHit>& after,
                                              std::uint32_t limit);
SqlResult<std::int64_t> search_count(sqlite::Connection& db, std::string_view phrase);

}  // namespace vorlen::catalog
