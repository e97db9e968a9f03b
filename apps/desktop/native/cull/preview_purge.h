#pragma once

#include "base/guarded.h"
#include "native/bridge/app.h"

namespace vorlen::cull {

// Deletes the previews of the photos that have left the open library, once no undo can bring them
// back. The store is shared by every library, so only what this catalog noted as gone is touched.
// A pass runs on a thread of its own, and a request while it runs makes it go once more.
class PreviewPurge {
 public:
  explicit PreviewPurge(App& app) : app_(app) {}

  void request();

 private:
  struct Turns {
    bool running = false;
    bool again = false;
  };

  void run();
  // Whether another pass is due; the thread ends when none is.
  bool take_turn();
  void purge();

  App& app_;
  Guarded<Turns> turns_;
};

}  // namespace vorlen::cull
