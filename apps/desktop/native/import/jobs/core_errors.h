#pragma once

#include "import/env.h"
#include "import/jobs/record.h"
#include "native/library/boundary_error.h"

// Calls into the importer from a command: its errors are logged and become the command's.
namespace vorlen::import_ipc {

BoundaryError to_boundary(const import::ImportError& error);

template <class T>
BoundaryResult<T> at_boundary(import::ImportResult<T> result) {
  return std::move(result).map_error(to_boundary);
}

template <class Work>
auto in_catalog(import::ImportEnv& env, Work work) {
  return at_boundary(import::with_conn(env, work));
}

BoundaryResult<import::record::StoredJob> load_job(import::ImportEnv& env,
                                                   import::record::JobId id);

}  // namespace vorlen::import_ipc
