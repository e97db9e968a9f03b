#pragma once

#include "native/bridge/commands.h"

// The commands that read the catalog for the interface, a file for each.
namespace vorlen::browse {

void add_details_commands(bridge::CommandTable& table);
void add_grid_commands(bridge::CommandTable& table);
void add_grid_page_command(bridge::CommandTable& table);
void add_image_page_commands(bridge::CommandTable& table);
void add_reveal_commands(bridge::CommandTable& table);
void add_search_commands(bridge::CommandTable& table);
void add_shoot_list_commands(bridge::CommandTable& table);

}  // namespace vorlen::browse
