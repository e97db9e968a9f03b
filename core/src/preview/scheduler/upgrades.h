#pragma once

#include "files/library_roots.h"
#include "preview/scheduler/culling_activity.h"
#include "preview/scheduler/observer.h"
#include "preview/scheduler/upgrade_backlog.h"

namespace vorlen::preview {

struct UpgradeOutcome {
  std::string uid;
  SchedulerResult<void> result;
};

// Goes once through the backlog on this thread, making each photo's `raw` variant, and begins none
// while the user is culling. An entry stays pending when its root is offline or the run is
// cancelled. The call itself fails only when the backlog does.
SchedulerResult<std::vector<UpgradeOutcome>> run_upgrades_observed(
    const UpgradeBacklog& backlog, const PreviewStore& store, const files::LibraryRoots& roots,
    const CullingActivity& culling, const CancellationToken& cancel, const Observer& observer = {});

}  // namespace vorlen::preview
