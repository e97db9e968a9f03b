#pragma once

#include <string>
#include <vector>

#include "files/file.h"

// Keeps the installation of an update and a renaming of the installed application apart.
namespace vorlen::switchover {

enum class LockError { config_unavailable, lock_unavailable, in_progress };

std::string_view message_of(LockError error);

// Takes the lock without waiting. It is held until the file is closed, so a crash frees it.
Result<files::File, LockError> install_lock(const Path& folder);

// Renaming is switched off: with "--finish-rename" among the arguments this says so and ends the
// process.
void dispatch_helper(const std::vector<std::string>& arguments);

}  // namespace vorlen::switchover
