#pragma once

#include "base/sqlite/connection.h"
#include "files/identity.h"

namespace vorlen::catalog {

// Names one catalog file among its copies. Every copy of a library shares its photos' uids, so
// what is kept outside the catalog for its photos, and lasts across restarts, is known by this and
// the uid. Kept in the catalog with the identity of the file that it was made for: a copy of the
// file, found elsewhere, is named anew at its first opening. `file` is the catalog file's identity
// where it could be looked at; where the name cannot be kept, as in a catalog opened only for
// reading, a new one serves this opening alone.
SqlResult<std::string> identify_catalog(sqlite::Connection& db,
                                        const std::optional<files::SourceIdentity>& file);

}  // namespace vorlen::catalog
