#pragma once

#include "base/sqlite/connection.h"
#include "catalog/search/descriptor.h"
#include "catalog/search/error.h"
#include "catalog/search/sql_pieces.h"

// Shorter roads for a catalog without RAW+JPEG pairs, where every file is a photo of its own and a
// file's id is the photo's. Each one answers nothing where it does not apply, and the caller takes
// the next. None of them reads the date, shoot or verdict filters, so callers keep those for the
// general road.
namespace vorlen::catalog::search {

// The most photos that an owner list holds, and one more to tell that there are more.
constexpr std::int64_t owner_list_cap = 20001;

// The position of the file-name term with a medium number of trigram matches, the fewest first,
// while the index is complete. Terms that name a shoot, camera or lens are not taken.
SqlResult<std::optional<std::size_t>> medium_filename_seed(sqlite::Connection& db,
                                                           const std::vector<TextTerm>& terms);

// Whether both terms match only shoots, and the very same ones.
SqlResult<bool> same_shoot_candidates(sqlite::Connection& db, const TextTerm& a, const TextTerm& b);

// The ids of the files that match every term, in an unpaired catalog with a complete index. A term
// that nothing contains gives a statement that lists nothing.
SqlResult<std::optional<BoundSql>> unpaired_named_intersection_query(
    sqlite::Connection& db, const QueryDescriptor& query, std::optional<std::int64_t> limit);

// Up to `owner_list_cap` ids of a relevance search, by its medium file-name term or, for two
// camera or lens terms, by their intersection.
Searched<std::optional<BoundSql>> unpaired_time_owner_query(sqlite::Connection& db,
                                                            const QueryDescriptor& query);

// Up to `owner_list_cap` ids: the intersection, or else that of the terms other than plain
// file-name ones, whose names are then tested.
SqlResult<std::optional<BoundSql>> unpaired_bounded_owner_query(sqlite::Connection& db,
                                                                const QueryDescriptor& query);

// For a search with a file-name term of very many matches: how many of the newest photos match,
// up to 2001.
SqlResult<std::optional<std::int64_t>> unpaired_broad_filename_bound(sqlite::Connection& db,
                                                                     const QueryDescriptor& query);

// How many files two terms of one source each both match, up to 2001, for the pairs file and
// shoot, camera and camera, camera and shoot.
SqlResult<std::optional<std::int64_t>> unpaired_source_intersection(sqlite::Connection& db,
                                                                    const TextTerm& a, Field from_a,
                                                                    const TextTerm& b,
                                                                    Field from_b);

// Whether some two terms can be proved to have no photo in common, in an unpaired catalog.
SqlResult<bool> disjoint_unpaired_sources(sqlite::Connection& db,
                                          const std::vector<TextTerm>& terms);

// Whether the ids of the names that may hold `file` all lie before or after those of the shoots
// named by `shoot`. False whenever the index cannot tell.
SqlResult<bool> file_shoot_ranges_disjoint(sqlite::Connection& db, const TextTerm& file,
                                           const TextTerm& shoot);

}  // namespace vorlen::catalog::search
