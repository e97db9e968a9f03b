#pragma once

#include "base/json/union.h"
#include "catalog/search/error.h"
#include "catalog/store/catalog_connection.h"

// The index of file names. Once it is complete the catalog's triggers keep it so; until then
// searches give the same results more slowly.
namespace vorlen::catalog::search {

struct IndexAvailable {};
struct IndexUnavailable {};
// Positions in the order of image ids, not counts of photos.
struct IndexBuilding {
  json::Decimal completed;
  json::Decimal total;
};
JSON_RECORD(IndexBuilding, completed, total);

using SearchIndexState = std::variant<IndexAvailable, IndexBuilding, IndexUnavailable>;
JSON_UNION(SearchIndexState, tagged("state"), available, building, unavailable);

SqlResult<bool> index_available(sqlite::Connection& db);
SqlResult<SearchIndexState> index_state(sqlite::Connection& db);

// The MATCH text for the names that have every trigram of a case-folded key, which is never taken
// as syntax. Nothing for a key that cannot be looked up, such as one of two characters.
std::optional<std::string> literal_fts(std::string_view key);

// Builds the index on a thread of its own, unless it is complete or being built. The build writes
// in short transactions, gives way to the writer, ends when the library closes, and goes on from
// there the next time.
SqlResult<void> schedule_trigram_rebuild(CatalogConnection& db);
// The same for a catalog that has just been opened, unless its index is switched off.
SqlResult<void> resume_trigram_rebuild(CatalogConnection& db);

// The longest that one transaction of a build in this process has held the catalog's writer: a
// decision made meanwhile waits no longer than this.
std::chrono::duration<double, std::milli> longest_build_transaction();

}  // namespace vorlen::catalog::search
