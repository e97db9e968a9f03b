#pragma once

#include <vector>

#include "base/cancellation.h"
#include "files/dir.h"

// The preview store's housekeeping. Nothing here follows a link, and a `root` that is missing or
// is no folder has nothing to clean.
namespace vorlen::preview {

// Removes other processes' staged files, up to `cut_off`, from the shards in `folders`. Goes on
// after a failure and then answers the first; otherwise how many it removed.
IoResult<std::size_t> sweep_stale_temps(const Path& root, const std::vector<Path>& folders,
                                        files::FileTime cut_off);

// Removes the folder `name` with pauses that leave the disk to others, until it is cancelled.
IoResult<void> remove_folder_gently(const Path& root, std::string_view name,
                                    const CancellationToken& cancel);

}  // namespace vorlen::preview
