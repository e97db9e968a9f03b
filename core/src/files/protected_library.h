#pragma once

#include "base/clock.h"
#include "files/dir.h"
#include "files/mounts.h"

namespace vorlen::files {

// A folder of photos that Vorlen must neither import from nor write into. There is none unless the
// build names one.
struct ProtectedLibrary {
  std::optional<Path> path;
  // Keeps where `path` last led, for when its drive does not answer.
  std::optional<Path> reach_cache_file = {};

  // The application's, which start-up sets.
  static ProtectedLibrary vorlen_source_library();
  static void configure(ProtectedLibrary library);
};

enum class GuardError {
  refused,     // The folder is the protected library, lies in it or holds it.
  unverified,  // A drive did not answer in time.
};

// Whether a resolved path touches the library, by its own name or the one that it leads to.
bool touches_protected(const Path& path,
                       const ProtectedLibrary& library = ProtectedLibrary::vorlen_source_library());

// Judges an open folder by path, identity and network share, and answers where it is now: `path`,
// if the system cannot tell.
Result<Path, GuardError> guard_handle(
    const Dir& dir, const Path& path,
    const ProtectedLibrary& library = ProtectedLibrary::vorlen_source_library(),
    const MountTable& table = read_mount_table());

// The same without waiting longer than `limit` for the library's drive. A folder that cannot be
// judged in that time is unverified, or refused if it touches where the library was last seen.
Result<void, GuardError> guard_handle_bounded(const Dir& dir, const Path& path,
                                              const ProtectedLibrary& library, Duration limit);

}  // namespace vorlen::files
