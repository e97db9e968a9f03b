#pragma once

#include "native/bridge/app.h"
#include "native/import/jobs/job_table.h"

namespace vorlen::import_ipc {

// Prepares a stored job to run again. Its root is opened afresh, since the drive may have been
// away, and a job that groups by day reads its dates again.
BoundaryResult<PreparedStart> prepare_job_resume(App& app, import::ImportEnv& env,
                                                 const import::record::StoredJob& job);

}  // namespace vorlen::import_ipc
