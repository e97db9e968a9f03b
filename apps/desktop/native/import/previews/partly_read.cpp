/*
 * Flags the given photos in one turn with the catalog's writer, then announces a change once,
 * after that turn, if any row changed.
 */
#include "native/import/previews/partly_read.h"

#include "base/log.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"

namespace vorlen::import_ipc {
namespace {

struct NotOpen {};

// Whether any photo was not marked yet.
Result<bool, NotOpen> mark_in_catalog(library::CatalogState& catalog,
                                      const std::vector<std::string>& uids) {
  return catalog.with_writer(NotOpen{}, [&](sqlite::Connection& db) -> Result<bool, NotOpen> {
    bool marked = false;
    for (const std::string& uid : uids) {
      // A photo already marked, or a uid with no row, changes 0 rows, so marking the same photos
      // again announces nothing.
      const auto changed =
          db.execute("UPDATE images SET partly_read = 1 WHERE uid = ?1 AND partly_read = 0", uid);
      if (!changed) {
        // One failed update is only logged, so the photos after it still get their mark.
        log_line("damaged photo not marked: {}", changed.error().message);
        continue;
      }
      marked = marked || *changed > 0;
    }
    return marked;
  });
}

}  // namespace

void mark_partly_read(App& app, const std::vector<std::string>& uids) {
  const auto marked = mark_in_catalog(app.state<library::CatalogState>(), uids);
  if (marked && *marked) library::publish_catalog_changed(app);
}

}  // namespace vorlen::import_ipc
