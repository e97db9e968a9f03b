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

// Which of a page of entries are photos of the library whose folders `roots` holds, one answer for
// each. The backlog is the store's, which all libraries share, and names folders by their number in
// their own library. It is asked before any photo of the page is read, so that whatever it looks
// in can be let go of while a drive is read.
using BelongsToLibrary = std::function<std::vector<bool>(const std::vector<UpgradeBacklog::Row>&)>;

// Whether the file now at an entry's path, whose stamp is not the one the photo's previews were
// made of, is still the photo, edited in place, rather than another photo under its name, as in a
// folder filled again before it is brought in. Asked on the original's drive: it must own what it
// uses, and read nothing but the file.
using SamePhoto = std::function<bool(const PendingUpgrade&, const files::File&)>;

// How long developing one photo may take on its original's drive before the run gives up on it.
constexpr Duration upgrade_read_limit = std::chrono::minutes(1);

// Goes once through the backlog on this thread, making each photo's `raw` variant, and begins none
// while the user is culling. An entry stays pending when its root is offline, when its drive does
// not answer within `read_limit`, when it belongs to another library, when `same_photo` finds
// another photo at its path, or when the run is cancelled, as it is when the library is left. A
// development given up on goes on by itself on its drive, with its own copies of the store and the
// backlog. The call itself fails only when the backlog does.
SchedulerResult<std::vector<UpgradeOutcome>> run_upgrades_observed(
    const UpgradeBacklog& backlog, const PreviewStore& store, const files::LibraryRoots& roots,
    const BelongsToLibrary& belongs, const CullingActivity& culling,
    const CancellationToken& cancel, const Observer& observer = {},
    Duration read_limit = upgrade_read_limit, const SamePhoto& same_photo = {});

}  // namespace vorlen::preview
