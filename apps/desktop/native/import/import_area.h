#pragma once

#include "native/bridge/commands.h"

// Importing, with the library's roots, its previews and its upkeep.
namespace vorlen::import_ipc {

void add_commands(bridge::CommandTable& table);
void add_states(App& app);
// Has the area follow the open library. Must come before one is opened.
void set_up(App& app);

}  // namespace vorlen::import_ipc
