#pragma once

#include <string>
#include <vector>

#include "native/bridge/app.h"

namespace vorlen::import_ipc {

// Marks the photos, by uid, whose preview could read only part of their files, so that their
// tiles, the loupe and the details say that they are damaged, and announces the change. Not under
// the catalog's lock.
void mark_partly_read(App& app, const std::vector<std::string>& uids);

}  // namespace vorlen::import_ipc
