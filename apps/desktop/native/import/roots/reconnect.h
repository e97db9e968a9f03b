#pragma once

#include <map>
#include <set>

#include "base/guarded.h"
#include "files/drive.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"

namespace vorlen::ipc {

// Keeps the library's folders in step with the drives that come and go, as the mount table tells:
// the folders that nobody reads are let go, so that their drives can be unmounted, and once a drive
// is mounted where a folder's was, the folder is looked for again by itself and the page told,
// with "folders-reconnected", naming the drives. A network share or a file system in user space
// that holds a folder is asked something at each look, so that one that stops answering while
// nothing reads from it is told within a few looks.
class FolderReconnect {
 public:
  explicit FolderReconnect(App& app) : app_(app) {}

  // After each look at the mount table, which `changed` since the one before or not.
  void look(bool changed);
  // The drive mounted at `mount_point` is about to be unmounted: its folders that nobody reads are
  // let go at once.
  void unmount_asked(const Path& mount_point);

 private:
  // The drive that held each folder at the last look, in the library's opening of that look; and
  // of the shares among those drives, whether each answered at that look, and those about to be
  // unmounted, by their mount points.
  struct Seen {
    std::uint64_t opening = 0;
    std::map<std::int64_t, files::DriveRef> drives;
    std::map<files::DriveRef, bool> shares_answering = {};
    std::set<Path> unmounting = {};
  };

  // Asks each share that holds one of `folders` something that reaches it, and tells the page
  // when one of them stops answering or answers again.
  void watch_shares(const std::map<files::DriveRef, Path>& folders);

  App& app_;
  Guarded<Seen> seen_;
};

void add_reconnect_events(bridge::CommandTable& table);

}  // namespace vorlen::ipc
