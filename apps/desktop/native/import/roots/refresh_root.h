#pragma once

#include "catalog/roots/roots.h"
#include "native/bridge/app.h"
#include "native/library/catalog_state.h"
#include "native/library/ipc_error.h"

namespace vorlen::ipc {

// Opens a root's folder again, without holding the catalog while its drive answers. A folder that
// cannot be opened is no failure: the root then reads as unavailable. A drive that does not answer
// in time is `drive_not_answering`; the look goes on by itself, holding `claim` (the caller's claim
// on the root, if any), so that the folder reads as not answering until the drive answers. What it
// then finds is installed as it would have been in time, and announced as a change of the catalog,
// unless the library, the root or its folder has changed meanwhile.
IpcResult<catalog::Root> refresh_root(App& app, std::int64_t root_id,
                                      library::VolumeProbe claim = nullptr);

// Refreshes the root once the look at its folder that outlived its limit and waits on the drive
// ends, and announces what that installs. Answers false, doing nothing, when no such look is under
// way.
bool refresh_after_look(App& app, std::int64_t root_id);

// The answer while an earlier look at the root's folder waits on its drive still, naming the drive.
IpcErrorDto not_answering(library::CatalogState& state, std::int64_t root_id);
// The answer of a look at `folder` that its drive did not answer in time, naming the drive.
IpcErrorDto not_answering(const Path& folder);

// The answer while another look at the same drive is under way, or when things changed during one.
IpcErrorDto try_again();

// Whether the drive of each root's folder answers, as its drive tells without waiting on it for
// longer than a look at a location may take: not one whose folder already waits on its drive, nor
// one whose drive does not answer within that limit, or at once while an earlier call to it hangs.
// Each root is looked at once, however often it is asked of.
catalog::RootAnswers answering_roots(library::CatalogState& state);

}  // namespace vorlen::ipc
