/*
 * Turns a stored job into one that can start again. A copy is handed on whole to
 * prepare_copy_resume; any other job needs a root, which is refreshed before its dates are read
 * and the rest is prepared.
 */
#include "native/import/jobs/resume.h"

#include "native/import/copy/prepare_copy.h"
#include "native/import/roots/refresh_root.h"

namespace vorlen::import_ipc {
namespace {

BoundaryResult<std::shared_ptr<const import::CaptureScan>> read_dates_again(
    import::ImportEnv& env, const import::record::StoredJob& job) {
  // A null scan is a success here: it means that the plan needs no dates.
  if (!std::holds_alternative<import::record::PerDay>(job.plan.grouping)) return nullptr;
  // Expects root_id to be set, which the caller checks first. Whatever the reason a root cannot be
  // had, it ends as root_unavailable.
  const import::RootHandle root = env.root_handle(*job.root_id).value_or(nullptr);
  if (!root) return fail(ImportErrorCode::root_unavailable);
  const files::Dir folder = TRY(root->open_dir(job.subfolder, files::Links::beneath)
                                    .or_error(ImportErrorCode::import_target_not_found));
  return std::make_shared<const import::CaptureScan>(
      import::read_capture_times(folder, import::WalkMode::photos, {}));
}

}  // namespace

BoundaryResult<PreparedStart> prepare_job_resume(App& app, import::ImportEnv& env,
                                                 const import::record::StoredJob& job) {
  if (job.mode == import::record::JobMode::copy) return prepare_copy_resume(app, env, job);
  if (!job.root_id) return fail(ImportErrorCode::root_not_found);
  (void)ipc::refresh_root(app, *job.root_id);

  auto scan = TRY(read_dates_again(env, job));
  return PreparedStart{TRY(at_boundary(import::prepare_resume(env, job, std::move(scan))))};
}

}  // namespace vorlen::import_ipc
