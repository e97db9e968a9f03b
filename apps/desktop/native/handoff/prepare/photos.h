#pragma once

#include "handoff/plan/snapshot.h"
#include "native/handoff/jobs/error.h"
#include "native/handoff/scope.h"

namespace vorlen::handoff {

// The photos of a scope, each once, in the order of their ids, as the catalog holds them at
// `revision`: nothing has looked at their files yet. There is at least one.
struct ScopeSnapshot {
  std::int64_t revision = 0;
  std::vector<Snapshot> photos;
};
JobResult<ScopeSnapshot> snapshots(sqlite::Connection& db, const HandoffScope& scope);

// How long a plan's call to an original's drive may go without progress: a look at a few photos,
// or the stamps of one photo's outputs.
inline constexpr Duration original_look_limit = std::chrono::seconds(30);

// The drive of a photo's originals, by its first member that has a place; null where none has, or
// where its folder cannot be had, so that a look at it fails at once.
files::DriveRef drive_of(const Snapshot& photo, const files::LibraryRoots& roots);

// The same for photo after photo, each folder's drive found once, since finding one reads the
// mount table.
class OriginalDrives {
 public:
  explicit OriginalDrives(files::LibraryRoots roots) : roots_(std::move(roots)) {}
  files::DriveRef of(const Snapshot& photo);

 private:
  files::LibraryRoots roots_;
  std::map<std::pair<std::int64_t, std::string>, files::DriveRef> found_;
};

// Looks at the originals of every photo, in calls of about a second each to the drive that holds
// them, with no connection of the library held. The photos of a call that goes
// `original_look_limit` without progress are left as nobody had looked at them, none of their
// members available, and so are those of the same drive after them, which is not asked again.
void look_at_files(std::vector<Snapshot>& photos, const files::LibraryRoots& roots);

}  // namespace vorlen::handoff
