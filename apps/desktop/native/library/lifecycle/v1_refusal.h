#pragma once

#include "native/library/lifecycle/folder_guard.h"

namespace vorlen::library {

// Refuses a folder that belongs to Vorlen 1.3, since writing there could damage a library that has
// yet to be converted. When a drive does not answer, the folder is refused as unverified.
LibraryResult<void> v1_refusal(const GuardedFolder& folder, const Env& env);

// What to tell the user when a file in which these checks remember where drives led is there but
// could not be read, so that a check may refuse a folder that it would have let through.
std::optional<std::string> remembered_paths_notice(const Env& env);

}  // namespace vorlen::library
