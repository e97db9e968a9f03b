#pragma once

#include "files/dir.h"

// For folders of our own, such as the preview store: a link that somebody planted in the place of
// one is never followed. Beneath an open folder, `Dir` refuses links by itself.
namespace vorlen::files {

// Nothing when the folder does not exist. Links above its last component are followed.
IoResult<std::optional<Dir>> open_dir_nofollow(const Path& path);
// The child `name` of such a folder; nothing when either is missing.
IoResult<std::optional<Dir>> open_store_root(const Path& base, std::string_view name);

// Opens a child folder, making it if it is missing.
IoResult<Dir> create_dir_nofollow(const Dir& dir, std::string_view name);
// The same by a whole path, making the folders above it too.
IoResult<Dir> open_or_create_dir_nofollow(const Path& path);

IoResult<FileId> dir_identity(const Dir& dir);
IoResult<FileId> child_dir_identity(const Dir& dir, std::string_view name);

// Removes a file, a link or a whole tree. One that is not there counts as removed.
IoResult<void> remove_child(const Dir& dir, std::string_view name);
// The length of all regular files beneath `dir` that can be reached.
std::uint64_t size_of(const Dir& dir);

}  // namespace vorlen::files
