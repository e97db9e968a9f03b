#pragma once

#include <cstdint>
#include <string>

#include "base/sqlite/connection.h"
#include "native/library/catalog_revision.h"

namespace vorlen::browse {

// The state of the catalog that what is held was read from. While it compares equal, nothing has
// been written since, by this application or by another connection.
//
// Two connections that made the same writes count alike, so a catalog opened afresh at the same
// path, such as a backup restored there, is told apart by its opening alone.
struct CatalogVersion {
  std::uint64_t opening = 0;  // `CatalogState::opening`.
  std::uint64_t revision = 0;
  std::int64_t total_changes = 0;
  std::int64_t data_version = 0;  // Moves when another connection writes.

  bool operator==(const CatalogVersion&) const = default;

  // The version of the catalog open on `writer`, in its `opening`, as it is now.
  static SqlResult<CatalogVersion> read(sqlite::Connection& writer, std::uint64_t opening,
                                        const library::CatalogRevision& revision);

  // Whether this is `held` changed by nothing but the one edit announced after `revision_before`,
  // on the same catalog, so that what was held can be brought up to date rather than read again.
  bool follows_only_edit(const CatalogVersion& held, std::uint64_t revision_before) const;
};

}  // namespace vorlen::browse
