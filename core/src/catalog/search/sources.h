#pragma once

#include <algorithm>

#include "base/sqlite/connection.h"
#include "catalog/search/descriptor.h"
#include "catalog/search/error.h"
#include "catalog/search/sql_pieces.h"

// Cheap looks at the catalog that tell a planner which kinds of fact a term can match.
namespace vorlen::catalog::search {

// The trigram counts stop here, so that a count of this many means more.
constexpr std::int64_t trigram_count_cap = 20001;

inline bool has(const std::vector<Field>& sources, Field field) {
  return std::ranges::find(sources, field) != sources.end();
}

// Whether no file in the catalog is one of a RAW+JPEG pair, so that each file is a photo.
SqlResult<bool> is_unpaired(sqlite::Connection& db);

// Whether some file has a name that is not ASCII.
SqlResult<bool> has_nonascii_filename(sqlite::Connection& db);

// The kinds of fact, in the order file, shoot, camera, lens, that may contain the term's value. A
// file name is only ever said to, never left out wrongly.
SqlResult<std::vector<Field>> candidate_sources(sqlite::Connection& db, const TextTerm& term);

// The one kind of fact that can match a term of letters, digits and "_", if there is only one.
SqlResult<std::optional<Field>> sole_candidate_source(sqlite::Connection& db, const TextTerm& term);

// The names in the trigram index that have every trigram of the case-folded `key`, up to the cap.
// The key must have trigrams.
SqlResult<std::int64_t> trigram_count(sqlite::Connection& db, std::string_view key);

// A camera's or a lens's name holds `v`, which is SQL for a value. `name` is empty or an alias and
// a dot.
std::string device_holds(std::string_view name, std::string_view v);

// Whether the case-folded value can be looked up in the trigram index: it has three characters or
// more.
bool has_trigrams(const TextTerm& term);

}  // namespace vorlen::catalog::search
