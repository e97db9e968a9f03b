#pragma once

#include "native/bridge/commands.h"

// The commands that take photos out of the library, a file for each.
//
// Their locks are taken in this order: the catalog, the destinations, the jobs.
namespace vorlen::handoff {

void add_destination_commands(bridge::CommandTable& table);
void add_edited_originals_command(bridge::CommandTable& table);
void add_prepare_command(bridge::CommandTable& table);
void add_preset_commands(bridge::CommandTable& table);
void add_report_commands(bridge::CommandTable& table);
void add_start_commands(bridge::CommandTable& table);
void add_status_commands(bridge::CommandTable& table);

}  // namespace vorlen::handoff
