/*
 * Hands out an exclusive file lock for installing or renaming, and stops a process that was
 * started to finish a rename.
 */
#include "native/updates/switchover.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "files/dir.h"
#include "native/platform/process.h"

namespace vorlen::switchover {

std::string_view message_of(LockError error) {
  switch (error) {
    case LockError::config_unavailable: return "config unavailable";
    case LockError::lock_unavailable: return "lock unavailable";
    case LockError::in_progress: return "install or rename in progress";
  }
  std::unreachable();
}

Result<files::File, LockError> install_lock(const Path& folder) {
  const files::Dir dir =
      TRY(files::Dir::create_all(folder).or_error(LockError::config_unavailable));
  files::File file =
      TRY(dir.open_or_create("install-rename.lock", 0600).or_error(LockError::lock_unavailable));
  // An error while locking is reported like a lock held elsewhere, so the caller never gets a file
  // without the lock. The file stays on disk afterwards; only the lock counts, not its existence.
  if (!file.try_lock().value_or(false)) return fail(LockError::in_progress);
  return file;
}

void dispatch_helper(const std::vector<std::string>& arguments) {
  if (std::ranges::find(arguments, "--finish-rename") == arguments.end()) return;
  log_bare(fmt::format("Vorlen rename stopped: {}",
                       platform::home_folder() ? "switchover disabled" : "home unavailable"));
  // Ends at once, without exit handlers or static destructors.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace vorlen::switchover
