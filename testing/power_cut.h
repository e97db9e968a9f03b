#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "files/descriptor.h"

namespace vorlen::testing {

// A power cut for tests: what was not synced before it is gone afterwards.
//
// While it lives it sees every call of `Dir` and `File`, and every SQLite connection that is opened
// meanwhile goes through it, since it becomes SQLite's default VFS; so make it before the catalog
// is opened. Once armed, below the folders given it keeps what each sync made durable: a file's
// bytes and time when the file is synced, a folder's entries when the folder is. The catalog's
// files are kept as SQLite wrote them up to their last sync.
//
//   PowerCut power;
//   open_the_catalog();
//   power.arm(temp.path(), 3);  // What is there now counts as synced. The third sync never comes,
//   run();                      // so this fails: every disk call after it fails.
//   close_the_catalog();
//   power.power_on();           // Leaves on the disk only what was synced, and lets calls through.
//
// A write, truncation, new name, rename, link, removal or new folder that no sync of the file and
// of its folder followed is undone by `power_on`, keeping the identity of each file and folder that
// survives. A file that came back from a removal is a new file. SQLite's removal of a journal
// counts as durable at once, as SQLite's own protocol assumes, and its shared-memory index goes.
//
// One at a time. Close every connection that was opened through it before it goes.
class PowerCut {
 public:
  PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;
  ~PowerCut();

  // Takes what is below `roots` now as synced and starts counting their syncs. The power goes just
  // before sync number `sync_point`, counting from 1; with 0 it stays on.
  void arm(std::vector<Path> roots, int sync_point);
  void arm(const Path& root, int sync_point) { arm(std::vector<Path>{root}, sync_point); }
  // From now on each sync of a file that SQLite opened takes at least `each`, armed or not, as on a
  // disk that other work keeps busy.
  void slow_sqlite_syncs(std::chrono::milliseconds each);
  // While a folder is given, each sync of a file that SQLite opened below it waits until the folder
  // is taken back, as on a drive that has stopped answering; nothing given lets them go on.
  void hold_sqlite_syncs(std::optional<Path> below);
  // Returns once some sync has waited on the folder since it was given.
  void wait_for_held_sync() const;
  // The syncs below the roots since `arm`, the one that the cut stopped included.
  int syncs() const;
  // Those of them that the calling thread made of the file at `path`.
  int syncs_on_this_thread(const Path& path) const;
  // Whether the power has gone.
  bool out() const;
  // The power goes now, as after the last sync of a run that it did not stop.
  void cut();
  // Once the power has gone, puts back on the disk what had been synced by then; in any case lets
  // every call through again, uncounted, until the next `arm`.
  void power_on();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorlen::testing
