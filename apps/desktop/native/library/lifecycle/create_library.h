#pragma once

#include "catalog/store/catalog_connection.h"
#include "files/labels.h"
#include "native/library/lifecycle/env.h"
#include "native/library/lifecycle/library_error.h"

namespace vorlen::library {

// Makes the folder `name` in `parent`, turns it into a library and opens that. The catalog gets its
// name only when it is whole, and never in place of another file. Whatever fails, the folder stays.
LibraryResult<catalog::CatalogConnection> create_library(const Path& parent,
                                                         const files::DisplayLabel& name,
                                                         const Env& env);

// Tells the user that the new folder was left where it is.
LibraryError kept_folder(LibraryError error);

}  // namespace vorlen::library
