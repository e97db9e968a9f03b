#pragma once

#include "native/library/lifecycle/folder_guard.h"

namespace vorlen::library {

// Refuses a folder that belongs to Vorlen 1.3, since writing there could damage a library that has
// yet to be converted. When a drive does not answer, the folder is refused as unverified.
LibraryResult<void> v1_refusal(const GuardedFolder& folder, const Env& env);

}  // namespace vorlen::library
