#pragma once

#include "native/bridge/commands.h"

namespace vorlen::ipc {

// Letting the user show where a moved folder, or one moved original, is now.
void add_locate_commands(bridge::CommandTable& table);

}  // namespace vorlen::ipc
