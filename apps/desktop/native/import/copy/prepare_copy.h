#pragma once

#include "import/sources/source.h"
#include "native/bridge/app.h"
#include "native/import/jobs/job_table.h"

namespace vorlen::import_ipc {

// Proves the saved locations usable and registers the copy of a source into them. A destination
// outside the library becomes a root in the same transaction, so a refusal leaves nothing behind.
BoundaryResult<PreparedStart> prepare_copy_start(App& app, const JobHost& host,
                                                 const import::SourceEntry& source,
                                                 const import::ShootGrouping& grouping,
                                                 std::string_view label);

// Checks that the source and the destination are still those of a stored copy. Without its backup
// drive it runs all the same, and its backup stays incomplete.
BoundaryResult<PreparedStart> prepare_copy_resume(App& app, import::ImportEnv& env,
                                                  const import::record::StoredJob& job);

}  // namespace vorlen::import_ipc
