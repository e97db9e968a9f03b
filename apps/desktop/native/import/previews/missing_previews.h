#pragma once

#include "native/library/catalog_state.h"
#include "preview/scheduler/initial_queue.h"

namespace vorlen::import_ipc {

// Queues each photo of the open catalog that has no preview, the newest first. Once the catalog's
// photos were all looked at against this store, an opening looks only at those that the catalog
// has owed a preview since, and at those that still lacked one then. `kick` is called whenever
// there is new work, and while the queue is full this waits for it to shrink. A catalog that is
// locked is waited for, on `clock`, for up to a minute at a time; `cancel` ends any wait.
SqlResult<void> resume_missing(library::CatalogState& catalog, const preview::PreviewStore& store,
                               preview::InitialQueue& queue, const Clock& clock,
                               const CancellationToken& cancel, const std::function<void()>& kick);

}  // namespace vorlen::import_ipc
