#pragma once

#include "handoff/plan/snapshot.h"
#include "native/handoff/jobs/error.h"
#include "native/handoff/scope.h"

namespace vorlen::handoff {

// The photos of a scope, each once, in the order of their ids. There is at least one.
JobResult<std::vector<Snapshot>> snapshots(sqlite::Connection& db, const files::LibraryRoots& roots,
                                           const HandoffScope& scope);

}  // namespace vorlen::handoff
