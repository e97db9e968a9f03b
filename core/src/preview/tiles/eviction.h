#pragma once

#include "files/dir.h"
#include "preview/tiles/error.h"
#include "preview/tiles/key_locks.h"

namespace vorlen::preview {

// Removes older versions and stray files from the tile store at `root`, and then the least recently
// used pyramids until it holds at most `budget` bytes. `spared` and those that are in use stay.
// Nothing is published meanwhile.
TileResult<void> evict(const Path& root, std::uint64_t budget, std::string_view spared,
                       KeyLocks& in_use);

}  // namespace vorlen::preview
