/*
 * Reads files from the database page by page, and counts them. Each page begins after the last row
 * of the one before, which the caller hands back as `after`, so nothing is kept between calls.
 */
#include "catalog/browse/image_pages.h"

#include <limits>

#include "base/text.h"

namespace vorlen::catalog {
namespace {

// Inside an FTS5 string a quote is written twice, so a"b becomes filename : "a""b" and the quote
// does not end the string early.
std::string match_expression(std::string_view phrase) {
  return "filename : \"" + text::replace_all(phrase, "\"", "\"\"") + "\"";
}

}  // namespace

SqlResult<std::vector<ImageRow>> image_page(sqlite::Connection& db, std::optional<CullState> cull,
                                            const std::optional<ImageKey>& after,
                                            std::uint32_t limit) {
  // A verdict that no version of Vorlen stores is taken for the strongest, so the page still shows.
  const std::string select = fmt::format(
      "SELECT id, uid, filename, capture_ts, "
      "CASE WHEN cull_effective IN (0, 1, 2) THEN cull_effective ELSE 3 END "
      "FROM images i WHERE {}",
      cull ? "cull_effective = ?1" : "1");
  return keyset_page<ImageRow>(db, select, true, after, limit, cull);
}

SqlResult<std::int64_t> count_by_cull(sqlite::Connection& db, CullState cull) {
  return db.one<std::int64_t>("SELECT COUNT(*) FROM images WHERE cull_effective = ?1", cull);
}

SqlResult<std::vector<SearchHit>> search_page(sqlite::Connection& db, std::string_view phrase,
                                              const std::optional<SearchHit>& after,
                                              std::uint32_t limit) {
  // The first page starts below every score. Zero would not do, since `bm25` gives matches
  // negative numbers.
  const SearchHit last = after.value_or(SearchHit{0, std::numeric_limits<double>::lowest()});
  // Ids break ties between equal scores: after score -2.5 and id 7 comes id 9 with -2.5, and then
  // a hit with -2.1.
  return db.all<SearchHit>(R"(
      SELECT rowid, score
      FROM (SELECT rowid, bm25(images_fts) AS score FROM images_fts WHERE images_fts MATCH ?1)
      WHERE score > ?2 OR (score = ?2 AND rowid > ?3) ORDER BY score, rowid LIMIT ?4)",
                           match_expression(phrase), last.score, last.id, limit);
}

SqlResult<std::int64_t> search_count(sqlite::Connection& db, std::string_view phrase) {
  return db.one<std::int64_t>("SELECT COUNT(*) FROM images_fts WHERE images_fts MATCH ?1",
                              match_expression(phrase));
}

}  // namespace vorlen::catalog
