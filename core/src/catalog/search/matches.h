#pragma once

#include "catalog/search/criteria.h"

namespace vorlen::catalog::search {

// The photos that a search finds, as SQL to select from.
struct Matches {
  // "FROM … WHERE …" over the owner `i` and its partner `p`.
  std::string from_where;
  Parameters parameters;
  // Whether it starts from the few candidates of one criterion rather than from every photo.
  bool is_seeded = false;
  // Those candidates: files, whose link targets are candidates too.
  std::vector<ImageId> seed;

  static Searched<Matches> of(sqlite::Connection& db, const QueryDescriptor& query);
  // Without the shorter roads of a catalog without pairs: the road that they are held against.
  static Searched<Matches> plain(sqlite::Connection& db, const QueryDescriptor& query);
  // Every photo, tested in the order of the page: for a search already known to find many, whose
  // candidates would cost more to read than the walk.
  static Searched<Matches> unseeded(sqlite::Connection& db, const QueryDescriptor& query);

  // The same search, of only these photos, named by their owners.
  Matches among_owners(ImageIds owners) const;

  // Stops at `limit`, if there is one.
  SqlResult<std::int64_t> count(sqlite::Connection& db, std::optional<std::int64_t> limit) const;

 private:
  enum class Seeding { with_shortcuts, plain, none };
  static Searched<Matches> seeded(sqlite::Connection& db, const QueryDescriptor& query,
                                  Seeding seeding);

  // The verdict and the tests, and the values bound before the seed.
  std::string conditions_;
  Parameters unseeded_;
};

}  // namespace vorlen::catalog::search
