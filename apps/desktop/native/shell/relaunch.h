#pragma once

#include "native/bridge/commands.h"

// Starts the application again once an update is in place.
namespace vorlen::relaunch {

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::relaunch
