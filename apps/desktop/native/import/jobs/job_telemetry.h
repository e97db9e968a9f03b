#pragma once

#include "native/import/jobs/job_table.h"
#include "native/telemetry/job_transition.h"

// What telemetry is told of an import. None of it can fail or change the job.
namespace vorlen::import_ipc {

void observe_job(const JobRecord& job, import::ImportEnv& env,
                 const telemetry::jobs::Transition& transition);

// A job was started or resumed, and is still in the phase that it had before.
void note_admitted(JobRecord& job, import::ImportEnv& env);
// Likewise, its turn has come.
void note_running(const JobRecord& job, import::ImportEnv& env);

// Runs the job as a timed task.
import::ImportResult<import::ImportSummary> run_timed(const Runnable& job,
                                                      import::ProgressSink progress);

}  // namespace vorlen::import_ipc
