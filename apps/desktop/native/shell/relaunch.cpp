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
  table.document("update_relaunch",
                 "Quits without asking and starts the update that was installed. Call it once the "
                 "install's result and its product event have reached the interface.");
}

}  // namespace vorlen::relaunch
