#pragma once

#include "native/bridge/commands.h"

// The commands of phone sync. Without a cloud in this build they show nothing and change nothing.
namespace vorlen::companion_ipc {

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::companion_ipc
