#pragma once

#include "catalog/search/descriptor.h"
#include "catalog/search/error.h"
#include "catalog/search/sql_pieces.h"
#include "catalog/store/logical_photo.h"

// The single conditions of a search, as SQL about a photo's owner `i` and its partner `p`.
namespace vorlen::catalog::search {

// One thing that a photo has to meet.
struct Criterion {
  std::string test;
  // Selects, through indexes, at least one file of every photo that passes, and perhaps others.
  std::string candidates;
  // Whether the candidates may name a file twice, for as many as they hold once.
  bool repeats = false;
};

// One for each term, the shoot and the date. A descriptor that the parser could not have made is
// refused.
Searched<std::vector<Criterion>> criteria_of(sqlite::Connection& db, const QueryDescriptor& query,
                                             Parameters& parameters);

// How closely a photo that matches `term` does so, from 0: by the whole file name, its beginning, a
// part of it, the whole name of a shoot, a part of that, and last by camera or lens. Only the tiers
// that the term's field can reach are counted.
std::string tier_sql(const TextTerm& term, Parameters& parameters);

// The field through which a photo matches `term` and the file that does, as two columns.
std::string match_sql(const TextTerm& term, Parameters& parameters);

}  // namespace vorlen::catalog::search
