#pragma once

#include "base/sqlite/connection.h"
#include "native/sample/sample_service.h"

namespace vorlen::library {
class CatalogState;
}

// Cancelling sample work, taking the sample out of a library, and keeping a run that was started
// for one library from finishing in another.
namespace vorlen::sample_ipc {

// Whether the library can take the sample: it is in its normal mode, not in an upgrade's trial.
bool is_normal(sqlite::Connection& db);
// The file of a catalog's main database, which names its library; nothing for one in memory.
std::optional<Path> catalog_file(const sqlite::Connection& db);
// The catalog file of the open library; nothing when none is open.
std::optional<Path> current_catalog(App& app);
// The open library as an owner of the pack: its catalog and the uid of its sample root, if any.
SampleResult<pack::Owner> catalog_owner(sqlite::Connection& db, const Path& sample);

// Stops pending work, which then shows `phase`: `cancelled` or `existing_library`.
SampleResult<void> cancel_pending(App& app, SamplePhase phase);
// Takes the sample out of the open library, and the pack off the disk once no library uses it.
SampleResult<SampleStatus> remove_inner(App& app);
// Finishes a removal whose marker outlived it.
SampleResult<void> cleanup_orphan(App& app, const pack::PackRoot& pack);

// After every library that was opened.
void retry_cleanup(App& app);
// After the user opened or created a library.
void library_selected(App& app);
// When the user starts an import of their own. Sample work goes on.
void own_import_started(App& app);

}  // namespace vorlen::sample_ipc
