#include "native/shell/relaunch.h"

#include "native/platform/window.h"
#include "native/shell/quit.h"

namespace vorlen::relaunch {
namespace {

// The quit is settled first, so that the exit does not ask the interface. The event loop then
// shuts down as at a normal exit and starts the program that is now in place.
void update_relaunch(App& app, quit::QuitState& quit) {
  quit.approve();
  app.platform().window->exit(platform::Exit::restart);
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, update_relaunch);
}

}  // namespace vorlen::relaunch
