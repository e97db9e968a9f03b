/*
 * Refuses folders that overlap one protected library, whose setting is shared by the whole process
 * and handed out as a copy. The unbounded check compares paths, identity and network share, and
 * remembers where the library's path led. The bounded one runs that check through the library's
 * drive and, without an answer in time, falls back on the remembered place.
 */
#include "files/protected_library.h"

#include "base/guarded.h"
#include "files/drive.h"
#include "files/overlap.h"
#include "files/paths.h"
#include "files/remembered_paths.h"

namespace vorlen::files {
namespace {

Guarded<ProtectedLibrary>& configured() {
  // Never deleted, so it outlives the destruction of statics at exit.
  static auto& library = *new Guarded<ProtectedLibrary>;  // Detached threads use it.
  return library;
}

}  // namespace

ProtectedLibrary ProtectedLibrary::vorlen_source_library() {
  return configured().copy();
}

void ProtectedLibrary::configure(ProtectedLibrary library) {
  configured().exchange(std::move(library));
}

bool touches_protected(const Path& path, const ProtectedLibrary& library) {
  if (!library.path) return false;
  if (paths_overlap(path, *library.path)) return true;
  const IoResult<Path> reached = files::canonical(*library.path);
  if (!reached) return false;
  RememberedPaths(library.reach_cache_file).remember(*library.path, *reached);
  return paths_overlap(path, *reached);
}

Result<Path, GuardError> guard_handle(const Dir& dir, const Path& path,
                                      const ProtectedLibrary& library, const MountTable& table) {
  // The handle's present path counts, as the folder may have been renamed since it was opened.
  Path settled = dir.path().value_or(path);
  if (library.path &&
      (touches_protected(settled, library) || handle_overlaps_source(dir, *library.path) ||
       overlap_on_share(settled, *library.path, table))) {
    return fail(GuardError::refused);
  }
  return settled;
}

Result<void, GuardError> guard_handle_bounded(const Dir& dir, const Path& path,
                                              const ProtectedLibrary& library, Duration limit) {
  if (!library.path) return {};
  // Needs no disk, so an overlap by name is refused even while the drive hangs.
  if (paths_overlap(path, *library.path)) return fail(GuardError::refused);
  // The work owns this duplicate and copies of `path` and `library`, so it refers to nothing of
  // the caller's should it run past `limit`.
  Dir own = TRY(dir.duplicate().or_error(GuardError::unverified));
  // Charged to the protected library's drive, whose answer the check waits for: the folder is
  // open already.
  const std::optional<bool> allowed =
      drive_of(*library.path)->call(limit, [own = std::move(own), path, library] {
        return guard_handle(own, path, library).has_value();
      });
  if (allowed) return *allowed ? Result<void, GuardError>() : fail(GuardError::refused);

  // Where it was last seen may refuse a folder, but never clear one: it may lead elsewhere now.
  const std::optional<Path> last_seen =
      RememberedPaths(library.reach_cache_file).find(*library.path);
  if (last_seen && paths_overlap(path, *last_seen)) return fail(GuardError::refused);
  return fail(GuardError::unverified);
}

}  // namespace vorlen::files
