#include "catalog/search/matches.h"

#include <algorithm>

#include "catalog/search/sources.h"
#include "catalog/search/trigram_index.h"
#include "catalog/search/unpaired.h"
#include "catalog/store/cull_state.h"

namespace vorlen::catalog::search {
namespace {

// With more candidates than this, a walk in the order of the page fills it sooner.
constexpr std::size_t max_seed = 40000;

using Seed = std::optional<std::vector<ImageId>>;

// The candidates of the criterion that has the fewest, unless all have too many.
SqlResult<Seed> narrowest_seed(sqlite::Connection& db, const std::vector<Criterion>& criteria,
                               Parameters parameters) {
  const std::string placeholder = parameters.bind(nullptr);
  Seed seed;
  for (const Criterion& criterion : criteria) {
    const std::size_t too_many = seed ? seed->size() : max_seed;
    const std::size_t limit = criterion.repeats ? 2 * too_many : too_many;
    parameters.values.back() = static_cast<std::int64_t>(limit);
    const std::string candidates = fmt::format("{} LIMIT {}", criterion.candidates, placeholder);
    // Of several criteria, most often every one has too many. Until one has few, each is counted,
    // which costs less than reading it, and only one with few is read.
    if (!seed && criteria.size() > 1 &&
        TRY(db.one<std::int64_t>(fmt::format("SELECT count(*) FROM ({})", candidates),
                                 parameters.values)) == static_cast<std::int64_t>(limit)) {
      continue;
    }
    std::vector<ImageId> files = TRY(db.all<ImageId>(candidates, parameters.values));
    if (files.size() == limit) continue;
    if (criterion.repeats) {
      std::ranges::sort(files);
      files.erase(std::unique(files.begin(), files.end()), files.end());
    }
    if (files.size() < too_many) seed = std::move(files);
  }
  return seed;
}

// In a catalog without pairs, a search of several terms may name its photos at once: the terms'
// intersection, when it has no more than an owner list holds.
Searched<Seed> unpaired_seed(sqlite::Connection& db, const QueryDescriptor& query) {
  if (query.terms.size() < 2 || query.date || query.shoot_uid || query.cull_effective ||
      !TRY(index_available(db)) || !TRY(is_unpaired(db))) {
    return Seed();
  }
  std::optional<BoundSql> statement = TRY(unpaired_time_owner_query(db, query));
  if (!statement) statement = TRY(unpaired_bounded_owner_query(db, query));
  if (!statement) return Seed();
  std::vector<ImageId> owners = TRY(db.all<ImageId>(statement->sql, statement->parameters.values));
  if (std::ssize(owners) >= owner_list_cap) return Seed();
  return Seed(std::move(owners));
}

// A partner always links to its owner, so the files and their link targets include every owner.
std::string among(ImageIds files, Parameters& parameters) {
  return fmt::format(R"( AND i.id IN (
      SELECT value FROM json_each({0}) UNION ALL
      SELECT f.pair_image_id FROM json_each({0}) j CROSS JOIN images f ON f.id = j.value))",
                     parameters.bind(id_list(files)));
}

// The plus keeps SQLite from preferring the index of verdicts to a seed.
std::string with_verdict(const QueryDescriptor& query, bool is_seeded) {
  if (query.cull_effective) {
    return fmt::format(" AND {}i.cull_effective = {}", is_seeded ? "+" : "", *query.cull_effective);
  }
  if (!query.hide_rejects) return "";
  return fmt::format(" AND i.cull_effective <> {}", std::to_underlying(CullState::reject));
}

}  // namespace

Searched<Matches> Matches::of(sqlite::Connection& db, const QueryDescriptor& query) {
  return seeded(db, query, Seeding::with_shortcuts);
}

Searched<Matches> Matches::plain(sqlite::Connection& db, const QueryDescriptor& query) {
  return seeded(db, query, Seeding::plain);
}

Searched<Matches> Matches::unseeded(sqlite::Connection& db, const QueryDescriptor& query) {
  return seeded(db, query, Seeding::none);
}

Searched<Matches> Matches::seeded(sqlite::Connection& db, const QueryDescriptor& query,
                                  Seeding seeding) {
  Matches matches;
  const std::vector<Criterion> criteria = TRY(criteria_of(db, query, matches.unseeded_));
  Seed seed = seeding == Seeding::with_shortcuts ? TRY(unpaired_seed(db, query)) : Seed();
  if (!seed && seeding != Seeding::none) {
    seed = TRY(narrowest_seed(db, criteria, matches.unseeded_));
  }
  matches.is_seeded = seed.has_value();
  matches.conditions_ = with_verdict(query, matches.is_seeded);
  for (const Criterion& criterion : criteria) matches.conditions_ += " AND " + criterion.test;
  matches.parameters = matches.unseeded_;
  matches.from_where = logical_sql("{owner_join} WHERE {is_owner}");
  if (seed) {
    matches.from_where += among(*seed, matches.parameters);
    matches.seed = std::move(*seed);
  }
  matches.from_where += matches.conditions_;
  return matches;
}

Matches Matches::among_owners(ImageIds owners) const {
  Matches part = *this;
  part.parameters = unseeded_;
  part.from_where = logical_sql("{owner_join} WHERE {is_owner}") +
                    fmt::format(" AND i.id IN (SELECT value FROM json_each({}))",
                                part.parameters.bind(id_list(owners))) +
                    conditions_;
  return part;
}

SqlResult<std::int64_t> Matches::count(sqlite::Connection& db,
                                       std::optional<std::int64_t> limit) const {
  Parameters all = parameters;
  const std::string sql = fmt::format("SELECT count(*) FROM (SELECT 1 {} LIMIT {})", from_where,
                                      all.bind(limit.value_or(-1)));
  return db.one<std::int64_t>(sql, all.values);
}

}  // namespace vorlen::catalog::search
