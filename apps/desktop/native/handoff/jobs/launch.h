#pragma once

#include "native/bridge/app.h"
#include "native/handoff/jobs/error.h"
#include "native/handoff/jobs/job_table.h"
#include "native/telemetry/job_transition.h"

namespace vorlen::handoff {

struct Launch {
  FrozenPlan manifest;
  Destinations destinations;  // A copy, which later changes do not reach.
  telemetry::AttemptReason reason = telemetry::AttemptReason::first;
  std::optional<Instant> resume_began = {};
  files::LibraryRoots roots = {};  // Set by `launch`.
};

// Runs a job of the ledger in the background, on a connection of its own that the library's leaving
// closes. Since the catalog is still locked, nobody else can start the same job meanwhile or switch
// the library under it.
JobResult<void> launch(App& app, const library::Writer& writer, Launch job);

}  // namespace vorlen::handoff
