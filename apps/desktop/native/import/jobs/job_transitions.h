#pragma once

#include "native/import/jobs/job_table.h"

// How a job moves on: in its `JobRecord`, and in its durable record in the catalog. A step of its
// work that cannot be recorded is logged and stops nothing. An end that cannot be recorded is
// shown as a failure, `job_not_saved`, which a resume records again: the page is never told of an
// end that the catalog does not have.
namespace vorlen::import_ipc {

using RecordStep = std::function<SqlResult<void>(sqlite::Connection&)>;
// Whether the step was written; one that was not is logged.
bool persist(import::ImportEnv& env, const RecordStep& step);

JobProgress enter_queue(JobRecord& record, import::ImportEnv& env);
// A run's counts and problems are added to what `earlier` kept of the job's runs before it.
JobProgress enter_running(JobRecord& record, import::ImportEnv& env, const EarlierRuns& earlier);
JobProgress enter_progress(JobRecord& record, import::ImportEnv& env, const EarlierRuns& earlier,
                           const import::ImportProgress& progress);
// Completed, cancelled or paused, as the summary says.
JobProgress enter_outcome(JobRecord& record, import::ImportEnv& env, const EarlierRuns& earlier,
                          import::ImportSummary summary);
JobProgress enter_cancelled(JobRecord& record, import::ImportEnv& env);
JobProgress enter_failed(JobRecord& record, import::ImportEnv& env,
                         const import::ImportError& error);
JobProgress enter_interrupted(JobRecord& record, import::ImportEnv& env);
// For a running job whose source has stopped answering. Its record goes on running, as it does.
JobProgress enter_not_answering(JobRecord& record, UnansweredDrive drive,
                                std::optional<std::string> label);
// For a job whose library has gone. Its record stays as it is, and the library's next opening
// finds it interrupted.
JobProgress leave_interrupted(JobRecord& record);
// Adds problems that were found beside the job's run, and answers the event that tells of a new
// count of what needs a look. Those found while it runs are added to its report again at its end.
std::optional<JobProgress> note_beside(JobRecord& record, import::ImportEnv& env,
                                       const import::ProblemReport& news, bool is_running);
// The same for a job that is no longer in the table, in its record alone, unless it was dismissed.
void note_beside(import::ImportEnv& env, import::record::JobId id,
                 const import::ProblemReport& news);
// Records how far a run of such a job got, which it may have taken after it was left: its last
// batch, and the problems noted since its last report. A job that runs again meanwhile is left
// alone.
void keep_left_run(import::ImportEnv& env, import::record::JobId id, const EarlierRuns& earlier,
                   const import::ImportSummary& summary);

}  // namespace vorlen::import_ipc
