#pragma once

#include "base/cancellation.h"
#include "import/jobs/prepare.h"
#include "import/progress.h"

namespace vorlen::import {

// Runs an import to its end on the calling thread: catalogues what is new under the folder, then
// marks what is gone as missing. A run that is cancelled, loses its source or is killed leaves
// whole batches behind, and running it again does the rest.
ImportResult<ImportSummary> execute(ImportEnv& env, const PreparedImport& prepared,
                                    const CancellationToken& cancel, ProgressSink progress);

}  // namespace vorlen::import
