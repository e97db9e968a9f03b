#pragma once

#include "base/sqlite/connection.h"

namespace vorlen::catalog {

// Counts the rows that one connection has changed and that could alter burst grouping. While it
// stands still, a rebuild of the bursts can be skipped.
struct GroupingRevision {
  std::string generation;  // Random, so that no two connections ever share a value.
  std::int64_t revision = 0;

  bool operator==(const GroupingRevision&) const = default;
};

// Once for each connection that writes; `CatalogConnection` comes with it.
SqlResult<void> install_grouping_revision(sqlite::Connection& db);
SqlResult<GroupingRevision> grouping_revision(sqlite::Connection& db);
// For changes made through another connection, which this one's triggers do not see.
SqlResult<void> bump_grouping_revision(sqlite::Connection& db);

}  // namespace vorlen::catalog
