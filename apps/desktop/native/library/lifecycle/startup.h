#pragma once

#include <condition_variable>
#include <mutex>

#include "native/bridge/app.h"

namespace vorlen::library {

// Holds back the reopening of the last library, and so the upgrade of its catalog for this
// version, while this launch is the trial of an update: should the update be undone, the
// previous program must find the catalog as it left it, since it refuses a newer one.
class ReopenHold {
 public:
  void hold();
  // The launch has said that it runs; nothing undoes its update any more.
  void release();
  void wait_for_release();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// `CatalogState`, `CatalogRevision`, `LibraryState`, `FirstScreen` and `ReopenHold`.
void add_states(App& app);

// Comes after every area has subscribed. Without a cloud service there is nothing to sign in to, so
// it goes straight on to `startup`. With one, the account sets the sign-in gate and calls that.
void set_up(App& app);

// Reopens the library of the last run in the background, whose background work then waits for the
// first screen of photos. Once in a run.
void startup(App& app);

}  // namespace vorlen::library
