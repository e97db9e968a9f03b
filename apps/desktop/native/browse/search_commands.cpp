/*
 * Answers the interface's search commands. Preparing a search begins its generation, parses the
 * text at the catalog's current revision and returns a descriptor, which the grid page and exact
 * count commands take back and run on a search reader under that generation. A newer search
 * therefore makes them end as stale. The older search of file names has a page and a count of its
 * own, which go through the writer and know no generation. Errors of the newer search are turned
 * into the interface's codes by a single conversion.
 */
#include "catalog/browse/image_pages.h"
#include "catalog/search/language.h"
#include "catalog/search/pages.h"
#include "catalog/search/revision.h"
#include "catalog/search/suggestions.h"
#include "native/browse/commands.h"
#include "native/browse/search_counts.h"
#include "native/browse/wire.h"
#include "native/library/catalog_state.h"
#include "native/library/ipc_error.h"

namespace vorlen::browse {
namespace {

namespace search = catalog::search;
using ipc::IpcErrorCode;
using ipc::IpcErrorDto;
using ipc::IpcResult;
using library::CatalogState;
using search::QueryDescriptor;
using search::SearchError;

// The text and the filters set beside it. The filters are laid over whatever the text parses to,
// so they win where both speak of the same thing.
struct SearchPrepareRequest {
  std::string query_text;
  std::optional<std::string> shoot_uid;
  std::optional<catalog::CullState> cull_effective;
  bool hide_rejects = false;
  std::optional<std::string> date_from;  // Either end replaces any date in the text.
  std::optional<std::string> date_to;
  search::SearchSort sort = search::SearchSort::relevance;
  std::uint32_t generation = 0;
};
JSON_RECORD(SearchPrepareRequest, query_text, shoot_uid, cull_effective, hide_rejects, date_from,
            date_to, sort, generation);

// The revision and the count are decimals in text form, since a 64-bit integer can exceed 2^53,
// past which a reader that keeps numbers as doubles loses digits.
struct SearchCountDto {
  json::Decimal catalog_revision;
  std::uint32_t generation = 0;
  json::Decimal count;
  search::SearchIndexState index_state;
};
JSON_RECORD(SearchCountDto, catalog_revision, generation, count, index_state);

// One ranked full-text hit, and the cursor for the page after it.
struct SearchCursorDto {
  std::string image_id;
  double rank = 0;  // Lower is better.
};
JSON_RECORD(SearchCursorDto, image_id, rank);

struct SearchPageDto {
  std::vector<SearchCursorDto> hits;
  std::optional<SearchCursorDto> next_cursor;  // None only after an empty page.
};
JSON_RECORD(SearchPageDto, hits, next_cursor);

// Each way in which a search can end, as the interface is told.
struct SearchFailure : IpcErrorDto {
  // Staleness found by the catalog and staleness found by the search itself become the same error,
  // so the interface has one case to handle.
  SearchFailure(library::StaleSearch) : SearchFailure(SearchError::stale()) {}
  SearchFailure(const sqlite::Error& error) : SearchFailure(SearchError(error)) {}
  SearchFailure(const SearchError& error) : IpcErrorDto(coded(error)) {}

  // Only an invalid query keeps its detail, which concerns the text that was typed. Any kind other
  // than invalid and stale becomes a failed query, without its detail.
  static IpcErrorDto coded(const SearchError& error) {
    using enum SearchError::Kind;
    if (error.kind == invalid) return {IpcErrorCode::search_invalid, error.detail};
    return search_ended(error.kind == stale ? IpcErrorCode::search_stale
                                            : IpcErrorCode::query_failed);
  }
};

// Lets TRY hand an error on from a command: SearchFailure has a constructor for each error type
// used here, and is itself an IpcErrorDto.
template <class T, class E>
Result<T, SearchFailure> coded(Result<T, E> result) {
  return std::move(result).map_error([](const E& error) { return SearchFailure(error); });
}

IpcResult<QueryDescriptor> catalog_search_prepare(CatalogState& catalog,
                                                  const SearchPrepareRequest& request) {
  // Comes before any read, so a refused generation costs none. A text that then fails to parse has
  // begun its generation all the same.
  TRY(coded(catalog.searches().begin(request.generation)));
  // The revision travels in the descriptor, and a count is checked against it: a decision that
  // lands after this point makes that count stale.
  const std::int64_t revision = TRY(catalog.with_writer(
      IpcErrorDto::no_catalog(), [](sqlite::Connection& db) -> IpcResult<std::int64_t> {
        return TRY(coded(search::revision(db)));
      }));
  QueryDescriptor query = TRY(coded(search::parse(request.query_text, revision)));
  query.shoot_uid = request.shoot_uid;
  // Without a decision in the request, whatever the parse set stays. The shoot, the hiding of
  // rejects and the sort are overwritten in any case.
  if (request.cull_effective) query.cull_effective = cull_number(*request.cull_effective);
  query.hide_rejects = request.hide_rejects;
  query.sort = request.sort;
  query.generation = request.generation;
  // The range is replaced whole: if only date_from is given, the end stays open, even where the
  // text named one.
  if (request.date_from || request.date_to) {
    query.date = search::DayRange{request.date_from, request.date_to};
  }
  return query;
}

IpcResult<search::SearchPage> catalog_search_grid_page(
    CatalogState& catalog, const QueryDescriptor& query,
    const std::optional<search::SearchCursor>& after, std::uint32_t limit) {
  return TRY(catalog.with_search_reader(query.generation, [&](sqlite::Connection& db) {
    return coded(search::page(db, query, after, limit));
  }));
}

// The counts of each decision are asked for together, and follow decisions from what was held
// at an earlier revision. What they hold is read beside the searches, so that a newer one does not
// interrupt it, since decisions come faster than a broad search can be read: each prepares the
// results again, and the counts that they ask for next find it held. Leaving the library still
// interrupts it.
void hold_counts(CatalogState& catalog, SearchCounts& counts, const QueryDescriptor& query) {
  // The build gets a reader of its own. When none can be opened nothing is held, and the count
  // that follows reads the search for itself.
  auto reader = catalog.open_reader();
  if (!reader || !*reader) return;
  // The result is dropped because a failed build costs only speed: the next count finds nothing
  // held and counts directly.
  catalog.searches().run_beside(**reader,
                                [&](sqlite::Connection& db) { (void)counts.build(db, query); });
}

// A query with a decision first tries the held counts. If they cannot serve its revision, one
// build reads the photos of every decision, and the second attempt answers from that or else
// counts the search itself. A query without a decision skips the build, since its first attempt
// already counts in full.
IpcResult<SearchCountDto> catalog_search_exact_count(CatalogState& catalog, SearchCounts& counts,
                                                     const QueryDescriptor& query) {
  // Answers none where the counts of each decision are not held.
  const auto count = [&](sqlite::Connection& db,
                         bool held_only) -> Result<std::optional<SearchCountDto>, SearchFailure> {
    SearchCountDto counted{query.catalog_revision, query.generation};
    if (held_only) {
      const std::optional<std::int64_t> held = TRY(counts.held_count(db, query));
      if (!held) return std::optional<SearchCountDto>();
      counted.count = *held;
    } else {
      counted.count = TRY(counts.count(db, query));
    }
    counted.index_state = TRY(search::index_state(db));
    return std::optional(counted);
  };
  // Held counts are kept per decision, so they have no answer for a query that names none. Asking
  // for held ones only would then send each such query through a build for nothing.
  const bool by_decision = query.cull_effective.has_value();
  const auto first = [&](sqlite::Connection& db) { return count(db, by_decision); };
  if (auto counted = TRY(catalog.with_search_reader(query.generation, first))) return *counted;
  hold_counts(catalog, counts, query);
  const auto then = [&](sqlite::Connection& db) { return count(db, false); };
  // With held_only false the lambda gives a value or an error, so the optional is never empty
  // here. If the revision moved on during the build, the count's own check ends this as stale.
  return *TRY(catalog.with_search_reader(query.generation, then));
}

// The generation comes as an argument of its own, because suggestions are asked for while typing,
// with no descriptor prepared.
IpcResult<search::SearchSuggestions> catalog_search_suggestions(CatalogState& catalog,
                                                                const std::string& text,
                                                                std::uint32_t generation) {
  return TRY(catalog.with_search_reader(generation, [&](sqlite::Connection& db) {
    return coded(search::suggestions(db, text, generation));
  }));
}

// Only schedules the rebuild. The state is read in the same turn on the writer, so it tells how
// things stand right after scheduling, not how the rebuild ended.
IpcResult<search::SearchIndexState> catalog_search_retry(CatalogState& catalog) {
  const auto retry = [](CatalogState::Connection& db) -> IpcResult<search::SearchIndexState> {
    TRY(coded(search::schedule_trigram_rebuild(db)));
    return TRY(coded(search::index_state(db)));
  };
  return catalog.with_writer(IpcErrorDto::no_catalog(), retry);
}

// The older search shares the length limit of the newer one, and the error names that limit. Both
// older commands check it before they go to the catalog.
IpcResult<void> check_phrase(std::string_view phrase) {
  return search::check_length(phrase).or_error(
      IpcErrorDto::query_too_long(search::max_text_length));
}

// The id goes out as text and comes back in a cursor, where parse_id reads it again.
SearchCursorDto hit_dto(const catalog::SearchHit& hit) {
  return {std::to_string(hit.id), hit.score};
}

// The older search, of whole words in file names.
IpcResult<SearchPageDto> catalog_search(CatalogState& catalog, const std::string& phrase,
                                        const std::optional<SearchCursorDto>& cursor,
                                        std::uint32_t limit) {
  TRY(check_phrase(phrase));
  // A size outside the range is refused rather than clamped, so a caller never takes a shortened
  // page for the one it asked for.
  if (!is_page_size(limit)) return fail(IpcErrorDto::page_size(1, max_page_size));
  std::optional<catalog::SearchHit> after;
  // A cursor whose id does not parse ends the command here, before the writer is taken.
  if (cursor) after = catalog::SearchHit{TRY(ipc::parse_id(cursor->image_id)), cursor->rank};
  return catalog.with_writer(
      IpcErrorDto::no_catalog(), [&](sqlite::Connection& db) -> IpcResult<SearchPageDto> {
        const auto hits = TRY(catalog::search_page(db, phrase, after, limit));
        if (hits.empty()) return SearchPageDto();
        // The last hit becomes the cursor even when the page is not full. With three hits and a
        // limit of 2, the pages hold 2, 1 and 0 hits, and only the third has no cursor.
        return SearchPageDto{converted(hits, hit_dto), hit_dto(hits.back())};
      });
}

IpcResult<json::Decimal> catalog_search_count(CatalogState& catalog, const std::string& phrase) {
  TRY(check_phrase(phrase));
  return catalog.with_writer(IpcErrorDto::no_catalog(),
                             [&](sqlite::Connection& db) -> IpcResult<json::Decimal> {
                               return json::Decimal(TRY(catalog::search_count(db, phrase)));
                             });
}

}  // namespace

// Commands that go through the writer are registered as sync, and those on a search reader as
// async. The strings name the caller's arguments in the order of the function's parameters; the
// catalog and the counts are not the caller's to give and have no name here.
void add_search_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, catalog_search_prepare, "request");
  COMMAND(table, async, catalog_search_grid_page, "descriptor", "after", "limit");
  COMMAND(table, async, catalog_search_exact_count, "descriptor");
  COMMAND(table, async, catalog_search_suggestions, "queryText", "generation");
  COMMAND(table, sync, catalog_search_retry);
  COMMAND(table, sync, catalog_search, "queryText", "after", "limit");
  table.document("catalog_search",
                 "The older search, of file names only; the text is matched as a literal phrase, "
                 "never as search syntax.");
  COMMAND(table, sync, catalog_search_count, "queryText");
  table.document("catalog_search_count",
                 "How many photos the older search finds for a text, as a decimal string.");
}

}  // namespace vorlen::browse
