#pragma once

#include "native/bridge/commands.h"

// Updates of the application and the messages of the update host.
namespace vorlen::updates {

void add_commands(bridge::CommandTable& table);
void add_states(App& app);
// Reads and repairs the channel's file before anything asks for it.
void select_channel(App& app);

}  // namespace vorlen::updates
