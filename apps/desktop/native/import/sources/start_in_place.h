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

// Registers the job in a root that it adds, whose folder's identity was read before the catalog was
// held; touches no drive.
using Registration = std::function<import::ImportResult<import::PreparedImport>(
    sqlite::Connection&, import::RootHandle root, std::int64_t root_id,
    const files::SourceIdentity& identity)>;

// A folder of a library root, as a start found it on its drive before it held the catalog.
struct RootFolder {
  import::Place place;
  import::RootHandle root;
};

// Looks at the folder on its drive, before the catalog is held.
using LookInRoot = std::function<BoundaryResult<void>(const RootFolder&)>;
// Registers the job in the folder that was looked at, under the catalog; touches no drive.
using InRoot =
    std::function<BoundaryResult<import::PreparedImport>(sqlite::Connection&, const RootFolder&)>;

// Registers a job for the folder of `root` in the library root that holds it, or else adds `root`
// and registers the job in it, both or neither. The roots and the folder are looked at before the
// catalog is held, since a drive may take its time to answer; under the catalog, from checking
// that the roots are still those to registering the job, no root comes or goes.
BoundaryResult<PreparedStart> start_placed(App& app, const JobHost& host, const NewRoot& root,
                                           const LookInRoot& look, const InRoot& in_root,
                                           const Registration& register_in);

// The look of an import in place: the folder is there, below its root, as its drive tells within
// the limit of a look.
BoundaryResult<void> look_at_folder(const RootFolder& folder);

// Why a root could not be added. It is logged.
BoundaryError root_error(const catalog::RootError& error);

// Removes a root that was added for a job which never ran, together with that job's record.
Undo undo_new_root(App& app, const JobHost& host, std::int64_t root_id,
                   import::record::JobId job_id);

}  // namespace vorlen::import_ipc
