#include "catalog/search/pages.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "catalog/search/matches.h"
#include "catalog/search/owner_intersection.h"
#include "catalog/search/revision.h"
#include "catalog/search/sources.h"
#include "catalog/search/unpaired.h"

namespace vorlen::catalog::search {
namespace {

constexpr std::uint32_t max_page_size = 500;
constexpr std::int64_t max_ranked = 2000;
constexpr std::string_view filename_key = "vorlen_casefold(i.filename)";

// A total order: by `tier`, if there is one, then by `key` and the photo's id in one direction.
struct Order {
  std::optional<std::string> tier;
  std::string key;
  // Sorts as `key` does, and may be one that an index serves.
  std::string sorted_by;
  bool ascending = false;
};

std::string sort_key_sql(SearchSort sort) {
  if (sort != SearchSort::score && sort != SearchSort::sharpness) {
    return "coalesce(i.capture_ts, -9223372036854775808)";
  }
  return fmt::format(R"(CAST(round(1000000 * coalesce(
      (SELECT {} FROM image_scores WHERE image_id = i.id), -1)) AS INTEGER))",
                     sort == SearchSort::score ? "overall" : "focus");
}

bool has_tiers(const QueryDescriptor& query) {
  return query.sort == SearchSort::relevance && !query.terms.empty();
}

// `bound`, if known, is at least the number of photos found, and above `max_ranked` only if they
// are more.
SqlResult<Order> order_of(sqlite::Connection& db, const QueryDescriptor& query, Matches& matches,
                          std::optional<std::int64_t> bound) {
  const bool by_name = query.sort == SearchSort::filename;
  const bool by_score = query.sort == SearchSort::score || query.sort == SearchSort::sharpness;
  const std::string key = by_name ? std::string(filename_key) : sort_key_sql(query.sort);
  Order order{.key = key,
              .sorted_by = by_name || by_score || matches.is_seeded ? key : "i.capture_ts",
              .ascending = by_name || query.sort == SearchSort::oldest};
  if (has_tiers(query) && (bound ? *bound : TRY(matches.count(db, max_ranked + 1))) <= max_ranked) {
    order.tier = tier_sql(query.terms.front(), matches.parameters);
  }
  return order;
}

Searched<std::string> following(const SearchCursor& cursor, SearchSort sort, const Order& order,
                                Parameters& parameters) {
  const auto id = text::parse_integer<ImageId>(cursor.logical_id);
  if (!id) return fail(SearchError::invalid("invalid cursor"));
  sqlite::Value key = cursor.sort_key.value;
  if (sort == SearchSort::filename) {
    if (!cursor.filename_key) return fail(SearchError::invalid("invalid filename cursor"));
    key = *cursor.filename_key;
  }
  const std::string place = fmt::format("{}, {}", parameters.bind(key), *id);
  // Tiers rise while times fall, so the tier is negated to compare all three at once.
  if (order.tier) {
    return fmt::format("(-{}, {}, i.id) < ({}, {})", *order.tier, order.key,
                       -std::int64_t{cursor.tier}, place);
  }
  return fmt::format("({}, i.id) {} ({})", order.key, order.ascending ? ">" : "<", place);
}

// The order of SQL for the keys of a sort, which are all numbers or all text, compared byte by
// byte.
bool is_less(const sqlite::Value& a, const sqlite::Value& b) {
  const auto* x = std::get_if<std::int64_t>(&a);
  const auto* y = std::get_if<std::int64_t>(&b);
  if (x != nullptr && y != nullptr) return *x < *y;
  const auto* s = std::get_if<std::string>(&a);
  const auto* t = std::get_if<std::string>(&b);
  if (s != nullptr && t != nullptr) return *s < *t;
  return a.index() < b.index();
}

// A candidate owner, with its place in the order of the page.
struct Placed {
  ImageId id;
  std::optional<ImageId> link;  // Where the file points: a candidate too.
  sqlite::Value key;
  bool is_after;  // Comes after the cursor.
};

// The files and the link targets that are not files of the seed as well, each read once. A date or
// a shoot holds both files of nearly every pair, so few targets remain to be read.
Searched<std::vector<Placed>> place_seed(sqlite::Connection& db, const QueryDescriptor& query,
                                         const Matches& matches, const Order& order,
                                         const std::optional<SearchCursor>& after) {
  std::vector<Placed> placed;
  const auto read = [&](ImageIds ids) -> Searched<void> {
    Parameters parameters;
    const std::string files = parameters.bind(id_list(ids));
    const std::string is_after =
        after ? TRY(following(*after, query.sort, order, parameters)) : std::string("1");
    TRY(db.each<Placed>(
        fmt::format("SELECT i.id, i.pair_image_id, {}, {} FROM json_each({}) j CROSS JOIN images i "
                    "ON i.id = j.value",
                    order.key, is_after, files),
        [&](Placed row) { placed.push_back(std::move(row)); }, parameters.values));
    return {};
  };
  TRY(read(matches.seed));
  std::vector<ImageId> files;
  for (const Placed& file : placed) files.push_back(file.id);
  std::ranges::sort(files);
  std::vector<ImageId> targets;
  for (const Placed& file : placed) {
    if (file.link && !std::ranges::binary_search(files, *file.link)) targets.push_back(*file.link);
  }
  std::ranges::sort(targets);
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  TRY(read(targets));
  return placed;
}

// The candidates are put in order first, which costs little, and then tested a few at a time, so
// that a page of a large seed tests hardly more photos than it shows.
Searched<std::vector<ImageId>> seed_in_order(sqlite::Connection& db, const QueryDescriptor& query,
                                             const Matches& matches, const Order& order,
                                             const std::optional<SearchCursor>& after,
                                             std::int64_t limit) {
  std::vector<Placed> placed = TRY(place_seed(db, query, matches, order, after));
  std::erase_if(placed, [](const Placed& file) { return !file.is_after; });
  const auto earlier = [&](const Placed& a, const Placed& b) {
    const auto& [first, second] = order.ascending ? std::tie(a, b) : std::tie(b, a);
    if (is_less(first.key, second.key)) return true;
    return !is_less(second.key, first.key) && first.id < second.id;
  };
  std::ranges::sort(placed, earlier);
  std::vector<ImageId> candidates;
  for (const Placed& file : placed) candidates.push_back(file.id);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  const std::string direction = order.ascending ? "ASC" : "DESC";
  std::vector<ImageId> found;
  const auto rest = [&] { return limit - std::ssize(found); };
  for (std::size_t at = 0, size = limit; at < candidates.size() && rest() > 0;
       at += size, size *= 2) {
    Matches part = matches.among_owners(
        ImageIds(candidates).subspan(at, std::min(size, candidates.size() - at)));
    const std::string chunk =
        fmt::format("SELECT i.id {} ORDER BY {} {}, i.id {} LIMIT {}", part.from_where, order.key,
                    direction, direction, part.parameters.bind(rest()));
    std::ranges::copy(TRY(db.all<ImageId>(chunk, part.parameters.values)),
                      std::back_inserter(found));
  }
  return found;
}

// Whether no term can match a file name or a shoot, only cameras and lenses.
SqlResult<bool> names_only_devices(sqlite::Connection& db, const std::vector<TextTerm>& terms) {
  for (const TextTerm& term : terms) {
    const std::vector<Field> sources = TRY(candidate_sources(db, term));
    if (has(sources, Field::file) || has(sources, Field::shoot)) return false;
  }
  return true;
}

// Where a walk in the order of capture times starts in their index.
enum class Seek { none, from_time, to_time, undated };

// The capture time of the cursor's photo, when the page walks the photos in the order of their
// times and that photo has one.
std::optional<std::int64_t> time_after(const std::optional<SearchCursor>& after,
                                       const Order& order) {
  if (!after || order.tier || order.sorted_by != "i.capture_ts") return std::nullopt;
  const std::int64_t key = after->sort_key.value;
  if (key == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return key;
}

Searched<std::vector<ImageId>> ordered_ids(sqlite::Connection& db, const QueryDescriptor& query,
                                           const std::optional<SearchCursor>& after,
                                           std::int64_t limit, bool indexed) {
  // Terms that match only cameras and lenses tell cheaply how many photos they share, which
  // decides the order. So many such photos are found sooner by walking the newest first than by
  // reading the candidates of any term.
  std::optional<std::int64_t> bound;
  if (has_tiers(query) && query.terms.size() > 1 && TRY(names_only_devices(db, query.terms))) {
    bound = TRY(indexed_owner_intersection(db, query, indexed, true));
  }
  if (bound == 0) return std::vector<ImageId>();
  const bool walk = bound.value_or(0) > max_ranked;
  Matches matches = TRY(walk ? Matches::unseeded(db, query) : Matches::of(db, query));
  // On a first page, the newest matches up to one more than are ranked either are the page, or are
  // all there are, and then only they need to be ranked.
  if (has_tiers(query) && !after && !bound && !matches.is_seeded) {
    Parameters parameters = matches.parameters;
    std::vector<ImageId> newest = TRY(
        db.all<ImageId>(fmt::format("SELECT i.id {} ORDER BY i.capture_ts DESC, i.id DESC LIMIT {}",
                                    matches.from_where, parameters.bind(max_ranked + 1)),
                        parameters.values));
    if (std::ssize(newest) > max_ranked) {
      newest.resize(static_cast<std::size_t>(limit));
      return newest;
    }
    bound = std::ssize(newest);
    matches = matches.among_owners(newest);
  }
  const Order order = TRY(order_of(db, query, matches, bound));
  if (matches.is_seeded && !order.tier) {
    return seed_in_order(db, query, matches, order, after, limit);
  }
  std::string sql = "SELECT i.id " + matches.from_where;
  if (after) sql += " AND " + TRY(following(*after, query.sort, order, matches.parameters));
  // The cursor's key compares with what the index of times holds only as the bare time, so the
  // walk seeks its place by that. The photos without a time come last, newest first, and then
  // only once the dated ones after the cursor have run out.
  const std::optional<std::int64_t> time = time_after(after, order);
  const auto read = [&](Seek seek, std::int64_t rows) -> Searched<std::vector<ImageId>> {
    Parameters parameters = matches.parameters;
    std::string bound;
    if (seek == Seek::from_time) bound = " AND i.capture_ts >= " + parameters.bind(*time);
    if (seek == Seek::to_time) bound = " AND i.capture_ts <= " + parameters.bind(*time);
    if (seek == Seek::undated) bound = " AND i.capture_ts IS NULL";
    const std::string ordered =
        fmt::format("{0}{1} ORDER BY {2}{3} {4}, i.id {4} LIMIT {5}", sql, bound,
                    order.tier ? *order.tier + ", " : "", order.sorted_by,
                    order.ascending ? "ASC" : "DESC", parameters.bind(rows));
    return TRY(db.all<ImageId>(ordered, parameters.values));
  };
  if (!time) return read(Seek::none, limit);
  if (order.ascending) return read(Seek::from_time, limit);
  std::vector<ImageId> found = TRY(read(Seek::to_time, limit));
  if (std::ssize(found) < limit) {
    std::ranges::copy(TRY(read(Seek::undated, limit - std::ssize(found))),
                      std::back_inserter(found));
  }
  return found;
}

struct StoredRow {
  ImageId id;
  ImageId display_id;
  std::string filename;
  std::optional<std::string> partner_filename;
  bool missing;
  std::int64_t sort_key;
  std::int32_t tier;
  std::optional<Field> reason;
  std::optional<ImageId> member;
};

SearchRow search_row(const StoredRow& row) {
  const bool by_partner = row.member.value_or(row.id) != row.id;
  return {.logical_id = row.id,
          .display_image_id = row.display_id,
          .matched_member_id = row.member,
          .match_reason = row.reason,
          .filename = by_partner ? row.partner_filename.value_or("") : row.filename,
          .tier = row.tier,
          .sort_key = row.sort_key,
          .filename_key = unicode::casefold(row.filename),
          .missing = row.missing};
}

// Only the photos of the page are explained, however many had to be sorted to find them.
SqlResult<std::vector<SearchRow>> resolve_page_matches(sqlite::Connection& db,
                                                       const QueryDescriptor& query, ImageIds ids) {
  Parameters parameters;
  const std::string tier = has_tiers(query) ? tier_sql(query.terms.front(), parameters) : "0";
  const std::string match =
      query.terms.empty() ? "NULL, NULL" : match_sql(query.terms.front(), parameters);
  const std::string sql =
      fmt::format(R"(
      SELECT i.id, {0}, i.filename, p.filename,
             iif({0} = i.id, i.missing_since, p.missing_since) IS NOT NULL, {1}, {2}, {3}
      {4}, json_each({5}) listed WHERE i.id = listed.value ORDER BY listed.key)",
                  logical_sql("{display_id}"), sort_key_sql(query.sort), tier, match,
                  logical_sql("{owner_join}"), parameters.bind(id_list(ids)));
  std::vector<SearchRow> rows;
  TRY(db.each<StoredRow>(
      sql, [&](const StoredRow& row) { rows.push_back(search_row(row)); }, parameters.values));
  return rows;
}

bool is_in_scope(const SearchCursor& cursor, const QueryDescriptor& query, bool indexed) {
  return cursor.catalog_revision == query.catalog_revision &&
         cursor.generation == query.generation && cursor.index_available == indexed;
}

SearchCursor cursor_after(const SearchRow& row, const QueryDescriptor& query, bool indexed) {
  return {query.catalog_revision,
          query.generation,
          indexed,
          row.tier,
          row.sort_key,
          row.filename_key,
          std::to_string(row.logical_id.value)};
}

}  // namespace

Searched<SearchPage> page(sqlite::Connection& db, const QueryDescriptor& query,
                          const std::optional<SearchCursor>& after, std::uint32_t limit) {
  if (limit < 1 || limit > max_page_size) return fail(SearchError::invalid("invalid page limit"));
  TRY(require_revision(db, query.catalog_revision.value));
  const bool indexed = TRY(index_available(db));
  if (after && !is_in_scope(*after, query, indexed)) return fail(SearchError::stale());

  // One more than was asked for tells whether another page follows.
  std::vector<ImageId> ids = TRY(ordered_ids(db, query, after, limit + 1, indexed));
  const bool has_more = ids.size() > limit;
  if (has_more) ids.pop_back();
  SearchPage found{query.catalog_revision, query.generation};
  found.rows = TRY(resolve_page_matches(db, query, ids));
  found.index_state = TRY(index_state(db));
  TRY(require_revision(db, query.catalog_revision.value));
  if (has_more) found.next_cursor = cursor_after(found.rows.back(), query, indexed);
  return found;
}

Searched<std::int64_t> count(sqlite::Connection& db, const QueryDescriptor& query) {
  TRY(require_revision(db, query.catalog_revision.value));
  std::optional<std::int64_t> total =
      TRY(indexed_owner_intersection(db, query, TRY(index_available(db)), false));
  if (!total && TRY(disjoint_unpaired_sources(db, query.terms))) total = 0;
  if (!total) total = TRY(TRY(Matches::of(db, query)).count(db, std::nullopt));
  TRY(require_revision(db, query.catalog_revision.value));
  return *total;
}

namespace {

template <class Row>
Searched<std::vector<Row>> found_rows(sqlite::Connection& db, const QueryDescriptor& query,
                                      std::string_view columns) {
  TRY(require_revision(db, query.catalog_revision.value));
  const Matches matches = TRY(Matches::of(db, query));
  // As in counting, the value bound last is one that the statement uses.
  Parameters parameters = matches.parameters;
  const std::string sql =
      fmt::format("SELECT {} {} LIMIT {}", columns, matches.from_where, parameters.bind(-1));
  std::vector<Row> found = TRY(db.all<Row>(sql, parameters.values));
  TRY(require_revision(db, query.catalog_revision.value));
  std::ranges::sort(found);
  return found;
}

}  // namespace

Searched<std::vector<ImageId>> found_ids(sqlite::Connection& db, const QueryDescriptor& query) {
  return found_rows<ImageId>(db, query, "i.id");
}

Searched<std::vector<std::pair<ImageId, CullState>>> found_decisions(sqlite::Connection& db,
                                                                     const QueryDescriptor& query) {
  return found_rows<std::pair<ImageId, CullState>>(db, query, "i.id, i.cull_effective");
}

}  // namespace vorlen::catalog::search
