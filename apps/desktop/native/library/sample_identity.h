#pragma once

#include "catalog/store/logical_photo.h"
#include "native/bridge/app.h"

// Telling the sample pack's photos from the user's own.
namespace vorlen::sample_ipc {

// The path under which the sample is a root, without links. The folder need not exist.
std::optional<Path> identity(const App& app);

// Whether any of the photos is a sample. Where the sample's folder cannot be resolved it is
// looked for at its plain path; a catalog that cannot be asked is an error, not a yes.
SqlResult<bool> contains(const App& app, sqlite::Connection& db, catalog::ImageIds ids);

}  // namespace vorlen::sample_ipc
