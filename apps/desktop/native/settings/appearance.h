#pragma once

#include "native/bridge/commands.h"

// Light, dark, or as the desktop is. The stored choice is the authority; the window mirrors it.
namespace vorlen::appearance {

// Shows the window in the stored appearance, so that it never flashes in the other one.
void show_startup_window(const App& app);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::appearance
