#pragma once

#include "native/bridge/commands.h"

// The sample photo pack, as the shell sets it up.
namespace vorlen::sample_ipc {

void add_commands(bridge::CommandTable& table);
void add_states(App& app);
// Subscribes to the opening and choosing of libraries and to the user's own imports.
void set_up(App& app);

// One for each file of commands.
void add_status_commands(bridge::CommandTable& table);
void add_lifecycle_commands(bridge::CommandTable& table);
void add_run_commands(bridge::CommandTable& table);

}  // namespace vorlen::sample_ipc
