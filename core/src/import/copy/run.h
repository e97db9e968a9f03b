#pragma once

#include "import/copy/plan.h"
#include "import/jobs/prepare.h"
#include "import/progress.h"

namespace vorlen::import::copy {

// Runs a registered copy to its end on the calling thread. Starting and resuming are the same
// call: each stage first takes up what the ledger says was left unfinished.
ImportResult<ImportSummary> run(ImportEnv& env, const PreparedImport& prepared,
                                const CopyPlan& plan, const CancellationToken& cancel,
                                ProgressSink progress);

// Removes the temporary files of a job that is given up, wherever their drive is still there, and
// forgets those that are gone, as long as the job's record is still this job's.
void discard_temps(ImportEnv& env, const record::StoredJob& job);
// The same for every discarded job that still has some: a job keeps its record of them until they
// are gone.
void sweep_discarded_temps(ImportEnv& env);

}  // namespace vorlen::import::copy
