#include "catalog/search/owner_intersection.h"

#include <fmt/ranges.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "catalog/search/criteria.h"
#include "catalog/search/sources.h"
#include "catalog/search/trigram_index.h"
#include "catalog/search/unpaired.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog::search {
namespace {

constexpr std::int64_t bound_cap = 2001;

std::string limited(bool bounded) {
  return bounded ? fmt::format(" LIMIT {}", bound_cap) : "";
}

// In a catalog with pairs and only camera and lens terms: the matching ids are few, and are
// written into the statement, which tests the metadata of both files of each photo.
SqlResult<std::optional<std::int64_t>> paired_metadata_intersection_size(
    sqlite::Connection& db, const QueryDescriptor& query, bool bounded) {
  std::vector<std::string> predicates;
  for (const TextTerm& term : query.terms) {
    const std::vector<Field> sources = TRY(candidate_sources(db, term));
    if (sources.empty()) return 0;
    if (has(sources, Field::file) || has(sources, Field::shoot)) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& [field, table, column] :
         {std::tuple{Field::camera, "cameras", "camera_id"}, {Field::lens, "lenses", "lens_id"}}) {
      if (!has(sources, field)) continue;
      const auto ids = TRY(db.all<std::int64_t>(
          fmt::format("SELECT id FROM {} WHERE {}", table, device_holds("", "?1")),
          unicode::casefold(term.value)));
      if (ids.empty()) continue;
      const std::string list = fmt::format("{}", fmt::join(ids, ","));
      parts.push_back(fmt::format("m1.{0} IN ({1}) OR m2.{0} IN ({1})", column, list));
    }
    if (parts.empty()) return 0;
    predicates.push_back(fmt::format("({})", text::join(parts, " OR ")));
  }
  if (query.hide_rejects) predicates.emplace_back("i.cull_effective<>3");
  return TRY(db.one<std::int64_t>(
      logical_sql(fmt::format(R"(
      SELECT count(*) FROM (SELECT i.id {{owner_join}}
                            LEFT JOIN image_meta m1 ON m1.image_id=i.id
                            LEFT JOIN image_meta m2 ON m2.image_id=p.id
                            WHERE {{is_owner}} AND {}{}))",
                              text::join(predicates, " AND "), limited(bounded)))));
}

// In a catalog without pairs, every file is a photo, and the files of every term can be listed
// at once.
SqlResult<std::optional<std::int64_t>> unpaired_named_intersection_size(
    sqlite::Connection& db, const QueryDescriptor& query, bool bounded) {
  const auto named = TRY(unpaired_named_intersection_query(
      db, query, bounded ? std::optional(bound_cap) : std::nullopt));
  if (!named) return std::nullopt;
  return TRY(db.one<std::int64_t>(fmt::format("SELECT count(*) FROM ({})", named->sql),
                                  named->parameters.values));
}

struct Candidates {
  std::int64_t size;
  bool not_shoot_only;
  std::size_t term;
  std::string cte;
  std::string test;  // Whether a photo matches the term.
};

// How the candidate owners of each term are read.
struct Reading {
  bool paired;
  bool ascii_names;  // The trigram index then finds every name that holds a term.

  // A term that can only match file names is best read from the index of names, which holds the
  // names of both files of a photo under its owner's id.
  SqlResult<bool> by_trigrams(sqlite::Connection& db, const TextTerm& term) const {
    return paired && ascii_names && has_trigrams(term) &&
           TRY(sole_candidate_source(db, term)) == Field::file;
  }
};

// The owners that match term `at`, as `candidate_owners_{at}`, and the test of a photo for it.
Searched<std::pair<std::string, std::string>> owners_cte(sqlite::Connection& db,
                                                         const QueryDescriptor& query,
                                                         std::size_t at, const Reading& reading,
                                                         Parameters& parameters) {
  const TextTerm& term = query.terms[at];
  const QueryDescriptor one{.terms = {term}};
  const Criterion criterion = TRY(criteria_of(db, one, parameters)).front();
  if (TRY(reading.by_trigrams(db, term))) {
    const std::string folded = unicode::casefold(term.value);
    const std::string trigrams = parameters.bind(*literal_fts(folded));
    return std::pair(fmt::format(R"(
        candidate_owners_{0}(logical_id) AS (
          SELECT t.rowid FROM search_filename_trigram t
          JOIN search_owner_document d ON d.owner_id = t.rowid
          WHERE search_filename_trigram MATCH {1} AND {2}))",
                                 at, trigrams, holds("d.filename", parameters.bind(folded))),
                     criterion.test);
  }
  // A partner always links to its owner, so its link targets add every owner that it misses.
  return std::pair(logical_sql(fmt::format(R"(
      member_candidates_{0}(image_id) AS ({1}),
      candidate_owners_{0}(logical_id) AS (
        SELECT i.id {{owner_join}} WHERE {{is_owner}} AND i.id IN (
          SELECT image_id FROM member_candidates_{0} UNION ALL
          SELECT f.pair_image_id FROM member_candidates_{0} m CROSS JOIN images f
          ON f.id = m.image_id) AND {2}))",
                                           at, criterion.candidates, criterion.test)),
                   criterion.test);
}

std::string rejects_hidden(const QueryDescriptor& query, std::vector<std::string> tests) {
  if (query.hide_rejects) tests.emplace_back("i.cull_effective <> 3");
  return text::join(tests, " AND ");
}

// How many of the first owners of term `seeded` match every test, up to 2001: 2001 tells that more
// than 2000 match, any fewer only that the first owners held no more.
SqlResult<std::int64_t> seed_check(sqlite::Connection& db, const std::string& ctes,
                                   std::size_t seeded, const std::string& tests,
                                   Parameters parameters) {
  const std::string sql =
      logical_sql(fmt::format(R"(
      WITH {0} SELECT count(*) FROM (
        SELECT 1 {{owner_join}}
        WHERE i.id IN (SELECT logical_id FROM candidate_owners_{1} LIMIT {2}) AND {3} LIMIT {4}))",
                              ctes, seeded, owner_list_cap, tests, parameters.bind(bound_cap)));
  return db.one<std::int64_t>(sql, parameters.values);
}

// Bounded, with three terms or more in a catalog with pairs: a file-name term, the first that has
// trigrams, may have few candidates, or so many of its first ones may match that no more need be
// looked at.
Searched<std::optional<std::int64_t>> file_seed(sqlite::Connection& db,
                                                const QueryDescriptor& query,
                                                const Reading& reading) {
  for (std::size_t at = 0; at < query.terms.size(); ++at) {
    const TextTerm& term = query.terms[at];
    if (!has_trigrams(term) || TRY(sole_candidate_source(db, term)) != Field::file) continue;
    Parameters parameters;
    std::vector<std::string> tests;
    for (const Criterion& criterion : TRY(criteria_of(db, query, parameters))) {
      tests.push_back(criterion.test);
    }
    const auto [cte, test] = TRY(owners_cte(db, query, at, reading, parameters));
    const std::int64_t size =
        reading.ascii_names
            ? TRY(trigram_count(db, unicode::casefold(term.value)))
            : TRY(db.one<std::int64_t>(
                  fmt::format("WITH {} SELECT count(*) FROM (SELECT logical_id FROM "
                              "candidate_owners_{} LIMIT {})",
                              cte, at, owner_list_cap),
                  parameters.values));
    if (size < bound_cap) return size;
    const std::int64_t found =
        TRY(seed_check(db, cte, at, rejects_hidden(query, tests), parameters));
    if (found == bound_cap) return found;
    return std::nullopt;
  }
  return std::nullopt;
}

// With rejects hidden: whether some candidate of the first term is not a reject.
Searched<bool> first_term_keeps_some(sqlite::Connection& db, const QueryDescriptor& query,
                                     const Reading& reading) {
  Parameters parameters;
  const auto [cte, test] = TRY(owners_cte(db, query, 0, reading, parameters));
  return TRY(db.one<bool>(fmt::format(R"(
      WITH {} SELECT EXISTS (SELECT 1 FROM candidate_owners_0 co JOIN images i
                             ON i.id = co.logical_id WHERE i.cull_effective <> 3 LIMIT {}))",
                                      cte, parameters.bind(1)),
                          parameters.values));
}

// One set of matching photos for each term, the smallest first, and their intersection, up to
// 2001. The smallest set's first owners may already show that more than 2000 match.
Searched<std::int64_t> intersected(sqlite::Connection& db, const QueryDescriptor& query) {
  const bool paired = !TRY(is_unpaired(db));
  const Reading reading{paired, !TRY(has_nonascii_filename(db))};
  if (paired && query.terms.size() >= 3) {
    if (const auto found = TRY(file_seed(db, query, reading))) return *found;
  }
  if (query.hide_rejects && !TRY(first_term_keeps_some(db, query, reading))) return 0;
  Parameters parameters;
  std::vector<Candidates> records;
  for (std::size_t at = 0; at < query.terms.size(); ++at) {
    bool repeated = false;
    for (std::size_t earlier = 0; earlier < at && !repeated; ++earlier) {
      repeated = TRY(same_shoot_candidates(db, query.terms[earlier], query.terms[at]));
    }
    if (repeated) continue;
    // Such a term would leave its values out of the statements below.
    if (TRY(candidate_sources(db, query.terms[at])).empty()) return 0;
    auto [cte, test] = TRY(owners_cte(db, query, at, reading, parameters));
    const auto size = TRY(db.one<std::int64_t>(
        fmt::format("WITH {} SELECT count(*) FROM (SELECT logical_id FROM candidate_owners_{} "
                    "LIMIT {})",
                    cte, at, owner_list_cap),
        parameters.values));
    const bool shoot_only = TRY(sole_candidate_source(db, query.terms[at])) == Field::shoot;
    records.push_back({size, !shoot_only, at, std::move(cte), std::move(test)});
  }
  std::ranges::stable_sort(records, {},
                           [](const Candidates& c) { return std::pair(c.size, c.not_shoot_only); });
  if (records.front().size < bound_cap) return records.front().size;
  std::vector<std::string> ctes;
  std::vector<std::string> tests;
  std::vector<std::string> selects;
  for (const Candidates& record : records) {
    ctes.push_back(record.cte);
    tests.push_back(record.test);
    selects.push_back(
        selects.empty() && query.hide_rejects
            ? fmt::format("SELECT co.logical_id FROM candidate_owners_{} co JOIN images i ON "
                          "i.id=co.logical_id WHERE i.cull_effective<>3",
                          record.term)
            : fmt::format("SELECT logical_id FROM candidate_owners_{}", record.term));
  }
  const std::string with = text::join(ctes, ", ");
  const std::int64_t found =
      TRY(seed_check(db, with, records.front().term, rejects_hidden(query, tests), parameters));
  if (found == bound_cap) return found;
  return TRY(db.one<std::int64_t>(fmt::format("WITH {} SELECT count(*) FROM ({}{})", with,
                                              text::join(selects, " INTERSECT "), limited(true)),
                                  parameters.values));
}

}  // namespace

Searched<std::optional<std::int64_t>> indexed_owner_intersection(sqlite::Connection& db,
                                                                 const QueryDescriptor& query,
                                                                 bool index_available,
                                                                 bool bounded) {
  if (!index_available || query.terms.size() < 2 || query.date || query.shoot_uid ||
      query.cull_effective) {
    return std::nullopt;
  }
  if (TRY(is_unpaired(db))) {
    if (const auto size = TRY(unpaired_named_intersection_size(db, query, bounded))) return size;
  } else if (const auto size = TRY(paired_metadata_intersection_size(db, query, bounded))) {
    return size;
  }
  // Counted exactly, intersecting large sets took seconds at 500,000 photos where the plain road's
  // seeded scan took under one, and a few milliseconds for a selective name.
  if (!bounded) return std::nullopt;
  return TRY(intersected(db, query));
}

}  // namespace vorlen::catalog::search
