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
