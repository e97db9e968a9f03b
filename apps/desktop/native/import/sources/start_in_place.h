#pragma once

#include "catalog/roots/root_error.h"
#include "import/sources/source.h"
#include "native/bridge/app.h"
#include "native/import/jobs/job_table.h"

namespace vorlen::import_ipc {

// Registers the import of a source whose photos stay where they are. A folder outside the library
// becomes a root in the same transaction, so a refusal leaves neither root nor job.
BoundaryResult<PreparedStart> prepare_source_start(App& app, const JobHost& host,
                                                   const import::SourceEntry& source,
                                                   const import::ShootGrouping& grouping,
                                                   std::string_view label);

struct NewRoot {
  Path path;
  const files::Dir& dir;
  catalog::RootKind kind;
  files::DisplayLabel label;
};

using Registration = std::function<import::ImportResult<import::PreparedImport>(
    sqlite::Connection&, import::RootHandle root, std::int64_t root_id)>;

using InRoot = std::function<BoundaryResult<import::PreparedImport>(sqlite::Connection&,
                                                                    const import::Place&)>;

// Registers a job for the folder of `root` in the library root that holds it, or else adds `root`
// and registers the job in it, both or neither. The catalog is held from finding the place to
// registering the job, so that no root comes or goes in between.
BoundaryResult<PreparedStart> start_placed(App& app, const JobHost& host, const NewRoot& root,
                                           const InRoot& in_root, const Registration& register_in);

// Why a root could not be added. It is logged.
BoundaryError root_error(const catalog::RootError& error);

// Removes a root that was added for a job which never ran, together with that job's record.
Undo undo_new_root(App& app, const JobHost& host, std::int64_t root_id,
                   import::record::JobId job_id);

}  // namespace vorlen::import_ipc
