/*
 * Serves the interface's import commands: each handler turns a request record into calls on
 * `ImportJobs`, and `add_job_commands` puts them in the command table. A start goes through
 * checking, preparing and labelling before `ImportJobs` receives the callback that registers the
 * job in the catalog. The other handlers work from a job id, except the listing, which merges the
 * jobs with card news and the identity check. Errors leave through `TRY`, so the steps after a
 * failed one do not run.
 */
#include "native/import/jobs/job_commands.h"

#include <algorithm>

#include "import/copy/run.h"
#include "import/jobs/register.h"
#include "import/shoots/proposals.h"
#include "native/import/cards/eject.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/jobs/resume.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/upkeep/identity_check.h"
#include "native/library/ipc_error.h"

namespace vorlen::import_ipc {
namespace {

using sqlite::Connection;

// Shared by status, cancel, resume and discard, which need nothing but the id.
struct ImportJobRequest {
  std::string job_id;
};
JSON_RECORD(ImportJobRequest, job_id);

// Whatever is wrong with the text, the caller gets the one code `invalid_root_id`.
BoundaryResult<std::int64_t> parse_root_id(std::string_view text) {
  return ipc::root_id(text).or_error(BoundaryError(ImportErrorCode::invalid_root_id));
}

// import_start

struct OneShoot {
  import::ShootChoice shoot;
};
JSON_RECORD(OneShoot, shoot);
struct ShootPerSubfolder {
  std::vector<import::PlanChoice> shoots;  // Under the keys that `import_propose_shoots` gave.
};
JSON_RECORD(ShootPerSubfolder, shoots);
using GroupingDto = std::variant<OneShoot, ShootPerSubfolder>;
// The tags pair with the variant's alternatives by position: `single` is `OneShoot`,
// `per_subfolder` is `ShootPerSubfolder`. Reordering one list without the other would swap their
// meaning.
JSON_UNION(GroupingDto, tagged("kind"), single, per_subfolder);

struct ImportStartRequest {
  std::string root_id;
  // Relative to the root; when absent it becomes an empty path.
  std::optional<std::string> subfolder;
  // The folder that the user is looking at, relative to the root, whose photos come first.
  std::optional<std::string> in_view_folder;
  // Absent means an ordinary import; `identity_check` is refused.
  std::optional<import::ImportJobKind> kind;
  GroupingDto grouping;
};
JSON_RECORD(ImportStartRequest, root_id, subfolder, in_view_folder, kind, grouping);

import::ShootGrouping core_grouping(const GroupingDto& grouping) {
  if (const auto* one = std::get_if<OneShoot>(&grouping)) {
    return import::ShootGrouping::single(one->shoot);
  }
  // With two alternatives, failing the test above leaves only this one, so `std::get` cannot throw
  // here.
  return {import::record::PerSubfolder(), std::get<ShootPerSubfolder>(grouping).shoots};
}

// The new shoot's name, or else the folder's.
import::ImportResult<std::string> label_of(Connection& db, const import::PreparedImport& prepared) {
  // Only a single plan that makes a new shoot takes the label from the choice: a new shoot named
  // "Harbour" gives "Harbour". A single plan into an existing shoot, or one shoot per subfolder,
  // falls through to the folder's proposed name, and to "Import" when the proposal has none.
  if (prepared.plan.is_single()) {
    const import::ShootChoice& choice = prepared.plan.shoots.begin()->second;
    if (const auto* shoot = std::get_if<import::NewShoot>(&choice)) return shoot->name;
  }
  return TRY(import::propose_for_folder(db, prepared.root_id, prepared.subfolder, false))
      .name.value_or("Import");
}

// Prepares everything that can fail early, then lets `start_with` run the registration.
BoundaryResult<ImportStartResult> import_start(App& app, ImportJobs& jobs,
                                               const ImportStartRequest& request) {
  // An absent kind does not equal `identity_check`, so it passes here and becomes `import` below.
  if (request.kind == import::ImportJobKind::identity_check) {
    return fail(ImportErrorCode::invalid_import_request);
  }
  const JobHost host = shell_env_and_hooks(app);
  const import::ImportRequest core_request{
      TRY(parse_root_id(request.root_id)), request.subfolder.value_or(""),
      core_grouping(request.grouping), request.in_view_folder.value_or("")};
  import::PreparedImport prepared = TRY(at_boundary(import::prepare(*host.env, core_request)));
  prepared.kind = request.kind.value_or(import::ImportJobKind::import);
  // Worked out before `register_it` can run, because that moves `prepared` away.
  const std::string label =
      TRY(in_catalog(*host.env, [&](Connection& db) { return label_of(db, prepared); }));

  // Good for one call only: it moves `prepared` into the catalog's registration, and it holds this
  // function's locals by reference, so it must not outlive the call.
  const auto register_it = [&]() -> BoundaryResult<PreparedStart> {
    // Read through the root's drive before the catalog is held.
    import::JobSourceIdentity identity =
        TRY(at_boundary(import::source_identity(prepared.root, prepared.subfolder)));
    return PreparedStart{TRY(in_catalog(*host.env, [&](Connection& db) {
      return import::register_job(db, std::move(prepared), std::move(identity), label,
                                  bridge::app_version);
    }))};
  };
  ImportStartResult started{TRY(jobs.start_with(host, label, register_it))};
  // Reached only when the start succeeded; a failed one returns at the `TRY` above and wakes
  // nobody.
  jobs.on_own_import_started.notify();
  return started;
}

// Following and stopping

struct ImportCancelResult {
  bool cancelled = false;  // False when the job had stopped already.
};
JSON_RECORD(ImportCancelResult, cancelled);

struct ImportDiscardResult {
  std::string job_id;
};
JSON_RECORD(ImportDiscardResult, job_id);

BoundaryResult<JobProgress> import_status(ImportJobs& jobs, const ImportJobRequest& request) {
  return jobs.status(request.job_id);
}

// Builds on the job list: card news replaces the progress of a job already in it, and the identity
// check goes last.
std::vector<RunningJobDto> import_running(App& app, ImportJobs& jobs,
                                          identity_check::IdentityWorker& identity) {
  ShellEnv env(app);
  std::vector<RunningJobDto> listed = jobs.list(env);
  // A card may have gone, or come back, while no window looked, as while another library was open.
  for (JobProgress& told : eject_ipc::note_card_presence(app)) {
    // Matched by job id, keeping the entry's label and place. News of a job that is not listed is
    // dropped.
    const auto job = std::ranges::find(
        listed, told.job_id, [](const RunningJobDto& dto) { return dto.progress.job_id; });
    if (job != listed.end()) job->progress = std::move(told);
  }
  // The check has its own worker and no entry in `jobs`, so it is added here with a fixed label.
  if (std::optional<JobProgress> check = identity.snapshot()) {
    listed.push_back({"Checking originals", std::move(*check)});
  }
  return listed;
}

BoundaryResult<ImportCancelResult> import_cancel(ImportJobs& jobs,
                                                 const ImportJobRequest& request) {
  // A job that had already stopped is an answer, `cancelled` false, and not an error.
  return ImportCancelResult{TRY(jobs.cancel(request.job_id))};
}

BoundaryResult<ImportStartResult> import_resume(App& app, ImportJobs& jobs,
                                                const ImportJobRequest& request) {
  const JobHost host = shell_env_and_hooks(app);
  // The callback receives the job as the catalog stored it, so the request needs no folder or
  // grouping again.
  TRY(jobs.resume(host, request.job_id, [&](const import::record::StoredJob& stored) {
    return prepare_job_resume(app, *host.env, stored);
  }));
  // A resumed job keeps its id, so the reply repeats the one asked for.
  return ImportStartResult{request.job_id};
}

BoundaryResult<ImportDiscardResult> import_discard(App& app, ImportJobs& jobs,
                                                   const ImportJobRequest& request) {
  ShellEnv env(app);
  // Must come first: if the discard is refused, the function returns here, with neither the card
  // note made nor the sweep run.
  TRY(jobs.discard(env, request.job_id));
  eject_ipc::note_copy_discarded(app);
  // This job's, and those of jobs discarded before whose folders are back. What cannot be removed
  // now stays recorded for the next sweep.
  import::copy::sweep_discarded_temps(env);
  return ImportDiscardResult{request.job_id};
}

}  // namespace

// Handlers are reachable only once listed here; `JobProgress` is registered as an event as well as
// being a reply.
void add_job_commands(bridge::CommandTable& table) {
  table.add_event<JobProgress>();
  LIBRARY_COMMAND(table, async, import_start, "request");
  // The folder is named by its number, which a removal sent before may have freed.
  table.reads({"import_start"}, {bridge::sync_queue});
  COMMAND(table, sync, import_status, "request");
  COMMAND(table, sync, import_running);
  table.document("import_running",
                 "The imports that run, then those that wait, then those that an earlier run left "
                 "unfinished, and the check of the originals while one runs. The first call with a "
                 "library open reads the unfinished ones from the catalog.");
  COMMAND(table, sync, import_cancel, "request");
  COMMAND(table, async, import_resume, "request");
  table.document("import_resume",
                 "Runs a stopped import again from where the catalog says it got to, under the "
                 "same job id; nothing is imported twice and no shoot is made twice.");
  COMMAND(table, async, import_discard, "request");
  table.document("import_discard", "Closes a stopped import; the photos it already imported stay.");
}

}  // namespace vorlen::import_ipc
