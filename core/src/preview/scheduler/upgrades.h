#pragma once

#include <functional>

#include "files/library_roots.h"
#include "preview/scheduler/culling_activity.h"
#include "preview/scheduler/observer.h"
#include "preview/scheduler/upgrade_backlog.h"

namespace vorlen::preview {

struct UpgradeOutcome {
  std::string uid;
  SchedulerResult<void> result;
};

// Whether an entry's photo is one of the library whose folders `roots` holds. The backlog is the
// store's, which all libraries share, and names folders by their number in their own library.
using BelongsToLibrary = std::function<bool(const PendingUpgrade&)>;

// Goes once through the backlog on this thread, making each photo's `raw` variant, and begins none
// while the user is culling. An entry stays pending when its root is offline, when it belongs to
// another library, or when the run is cancelled, as it is when the library is left. The call
// itself fails only when the backlog does.
SchedulerResult<std::vector<UpgradeOutcome>> run_upgrades_observed(
    const UpgradeBacklog& backlog, const PreviewStore& store, const files::LibraryRoots& roots,
    const BelongsToLibrary& belongs, const CullingActivity& culling,
    const CancellationToken& cancel, const Observer& observer = {});

}  // namespace vorlen::preview
