#pragma once

#include "handoff/plan/snapshot.h"
#include "native/handoff/jobs/error.h"
#include "native/handoff/scope.h"

namespace vorlen::handoff {

// The photos of a scope, each once, in the order of their ids, as the catalog holds them at
// `revision`: nothing has looked at their files yet. There is at least one.
struct ScopeSnapshot {
  std::int64_t revision = 0;
  std::vector<Snapshot> photos;
};
JobResult<ScopeSnapshot> snapshots(sqlite::Connection& db, const HandoffScope& scope);

// Looks at the originals of every photo, on the drives that hold them.
void look_at_files(std::vector<Snapshot>& photos, const files::LibraryRoots& roots);

}  // namespace vorlen::handoff
