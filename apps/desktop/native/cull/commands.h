#pragma once

#include "native/bridge/commands.h"

// The commands with which the photographer works through photos, a file for each.
namespace vorlen::cull {

void add_burst_commands(bridge::CommandTable& table);
void add_decision_commands(bridge::CommandTable& table);
void add_grid_action_commands(bridge::CommandTable& table);
void add_pass_commands(bridge::CommandTable& table);
void add_removal_commands(bridge::CommandTable& table);
void add_settings_commands(bridge::CommandTable& table);
void add_shoot_commands(bridge::CommandTable& table);

}  // namespace vorlen::cull
