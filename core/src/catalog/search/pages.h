#pragma once

#include "catalog/search/descriptor.h"
#include "catalog/search/trigram_index.h"
#include "catalog/store/cull_state.h"
#include "catalog/store/logical_photo.h"

// The results of a search, as logical photos. Once the catalog has changed, a descriptor and its
// cursors are refused as stale.
namespace vorlen::catalog::search {

struct SearchRow {
  json::Decimal logical_id;
  json::Decimal display_image_id;
  // What matched the first term. A shoot is no file's own fact, and so names no member.
  std::optional<json::Decimal> matched_member_id;
  std::optional<Field> match_reason;
  std::string filename;   // Of the member that matched, or else of the owner.
  std::int32_t tier = 0;  // Lower is better; 0 unless sorted by relevance.
  json::Decimal sort_key;
  std::optional<std::string> filename_key;  // The owner's name, case-folded.
  // The file the grid would show for this photo is missing or its drive is away. The name still
  // matches.
  bool missing = false;
};
JSON_RECORD(SearchRow, logical_id, display_image_id, matched_member_id, match_reason, filename,
            tier, sort_key, filename_key, missing);

struct SearchPage {
  json::Decimal catalog_revision;
  std::uint32_t generation = 0;
  std::vector<SearchRow> rows;
  std::optional<SearchCursor> next_cursor;  // None on the last page.
  SearchIndexState index_state;
};
JSON_RECORD(SearchPage, catalog_revision, generation, rows, next_cursor, index_state);

// `limit` is 1 to 500. Relevance ranks up to 2,000 results by tier, and lists more newest first.
Searched<SearchPage> page(sqlite::Connection& db, const QueryDescriptor& query,
                          const std::optional<SearchCursor>& after, std::uint32_t limit);

Searched<std::int64_t> count(sqlite::Connection& db, const QueryDescriptor& query);

// The photos that `query` finds, in the order of their ids: as many as `count` answers.
Searched<std::vector<ImageId>> found_ids(sqlite::Connection& db, const QueryDescriptor& query);
// The same, each with its effective decision.
Searched<std::vector<std::pair<ImageId, CullState>>> found_decisions(sqlite::Connection& db,
                                                                     const QueryDescriptor& query);

}  // namespace vorlen::catalog::search
