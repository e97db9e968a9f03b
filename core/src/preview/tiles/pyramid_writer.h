#pragma once

#include "files/dir.h"
#include "preview/tiles/tile_source.h"

namespace vorlen::preview {

// Cuts `source` into the pyramid of a valid `key`, in the store at `root`. The pyramid appears
// whole, by one rename, or not at all.
TileResult<void> write_pyramid(const Path& root, std::string_view key, TileSource source,
                               const CancellationToken& cancel);

// Removes the pyramid of `key`, as far as that is possible. It disappears by one rename too.
void discard_pyramid(const Path& root, std::string_view key);

// Removes what the process `builder` left unfinished beside the pyramid of `key`, as far as that
// is possible.
void discard_unfinished_pyramids(const Path& root, std::string_view key, int builder);

}  // namespace vorlen::preview
