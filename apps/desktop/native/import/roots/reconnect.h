#pragma once

#include <map>

#include "base/guarded.h"
#include "files/drive.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"

namespace vorlen::ipc {

// Keeps the library's folders in step with the drives that come and go, as the mount table tells:
// the folders that nobody reads are let go, so that their drives can be unmounted, and once a drive
// is mounted where a folder's was, the folder is looked for again by itself and the page told,
// with "folders-reconnected", naming the drives.
class FolderReconnect {
 public:
  explicit FolderReconnect(App& app) : app_(app) {}

  // After each look at the mount table, which `changed` since the one before or not.
  void look(bool changed);
  // The drive mounted at `mount_point` is about to be unmounted: its folders that nobody reads are
  // let go at once.
  void unmount_asked(const Path& mount_point);

 private:
  // The drive that held each folder at the last look, in the library's opening of that look.
  struct Seen {
    std::uint64_t opening = 0;
    std::map<std::int64_t, files::DriveRef> drives;
  };

  App& app_;
  Guarded<Seen> seen_;
};

void add_reconnect_events(bridge::CommandTable& table);

}  // namespace vorlen::ipc
