#pragma once

#include <set>

#include "base/listeners.h"
#include "files/mounts.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"

namespace vorlen::card_watch {

// Offers each camera card that is mounted for import, with "volume-connected", and takes the offer
// back with "volume-disconnected".
class CardWatch {
 public:
  explicit CardWatch(App& app) : app_(app) {}

  // Watches until the process ends. What is mounted already is not offered.
  void start();
  // Takes back the offer of the card mounted there, and gives up every folder chosen beneath it, as
  // before an unmount, so that nothing of Vorlen's keeps it mounted.
  void let_go(const Path& mount_point);
  // Offers the card mounted there again, as when it was mounted, after it would not go.
  void offer_again(const Path& mount_point);

  // Told after each look at the mount table, on the watching thread, with whether it changed since
  // the look before; a look comes at least every few seconds.
  Listeners<bool> looked;

 private:
  struct Announced {
    std::string token;
    Path mount_point;
  };

  // After `changed`, or after waiting with nothing said.
  void look(bool changed);
  void announce(const files::Mount& mount);
  // Gives up the token of the card that was offered there, and so our hold on it.
  void withdraw(const Path& mount_point);
  void take_back(const std::string& token);

  App& app_;
  std::set<Path> seen_;                                  // Used by the watching thread only.
  Guarded<std::map<std::string, Announced>> announced_;  // By volume UUID.
};

void add_events(bridge::CommandTable& table);

}  // namespace vorlen::card_watch
