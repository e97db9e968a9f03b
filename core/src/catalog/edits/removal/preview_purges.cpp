/*
 * Lists and clears the notes of previews that are still to be deleted, judging by uid whether a
 * photo is back in the catalog.
 */
#include "catalog/edits/removal/preview_purges.h"

#include "base/json/value.h"

namespace vorlen::catalog {

SqlResult<std::vector<std::string>> pending_preview_purges(sqlite::Connection& db,
                                                           std::size_t limit) {
  return db.all<std::string>(R"(
      SELECT uid FROM preview_purges
      WHERE NOT EXISTS (SELECT 1 FROM images WHERE images.uid = preview_purges.uid)
      ORDER BY uid LIMIT ?1)",
                             static_cast<std::int64_t>(limit));
}

// An empty list still clears the notes of photos that came back, because the second condition does
// not depend on it.
SqlResult<void> finish_preview_purges(sqlite::Connection& db, std::span<const std::string> uids) {
  json::Array list;
  for (const std::string& uid : uids) list.emplace_back(uid);
  TRY(db.execute(R"(
      DELETE FROM preview_purges
      WHERE uid IN (SELECT value FROM json_each(?1))
         OR EXISTS (SELECT 1 FROM images WHERE images.uid = preview_purges.uid))",
                 json::to_text(list)));
  return {};
}

}  // namespace vorlen::catalog
