#pragma once

#include "base/sqlite/connection.h"
#include "files/identity.h"

namespace vorlen::catalog {

// Names one catalog file among its copies. Every copy of a library shares its photos' uids, so
// what is kept outside the catalog for its photos, and lasts across restarts, is known by this and
// the uid. Kept in the catalog with the identity of the file that it was made for, and its path: a
// copy of the file, found elsewhere, is named anew at its first opening. Where the identity tells
// the file only within one mount, as on a share, whose device and inode numbers may be handed out
// afresh when it is mounted again, the file at the path that it was named at keeps its name. `file`
// is the catalog file's identity where it could be looked at, and `path` the file's path; where the
// name cannot be kept, as in a catalog opened only for reading, a new one serves this opening
// alone.
SqlResult<std::string> identify_catalog(sqlite::Connection& db,
                                        const std::optional<files::SourceIdentity>& file,
                                        const std::optional<Path>& path = std::nullopt);

// Whether the catalog file `found`, open in `db`, is the one that was open as `open` under the name
// `name`, at the same path: the same across mounts, or, where neither identity tells the file
// beyond one mount, as on a share mounted again, one that keeps that name inside it.
bool is_same_catalog_file(sqlite::Connection& db, const files::SourceIdentity& open,
                          const files::SourceIdentity& found, std::string_view name);

}  // namespace vorlen::catalog
