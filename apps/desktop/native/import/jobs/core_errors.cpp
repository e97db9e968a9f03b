/*
 * Turns the importer's errors into the command's own, logging each one, and loads a stored job for
 * a command.
 */
#include "native/import/jobs/core_errors.h"

#include "base/log.h"

namespace vorlen::import_ipc {

BoundaryError to_boundary(const import::ImportError& error) {
  log_line("import error: {}", error.message);
  if (error.code == "catalog_disk_full") return BoundaryError::disk_full(error.full_disk_file);
  return BoundaryError::from_core(error.code);
}

BoundaryResult<import::record::StoredJob> load_job(import::ImportEnv& env,
                                                   import::record::JobId id) {
  auto job =
      TRY(in_catalog(env, [&](sqlite::Connection& db) { return import::record::load(db, id); }));
  // A load that succeeds but finds nothing is an error to the command too.
  if (!job) return fail(ImportErrorCode::job_not_found);
  return std::move(*job);
}

}  // namespace vorlen::import_ipc
