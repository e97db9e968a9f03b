#pragma once

#include "native/bridge/commands.h"

namespace vorlen::ipc {

// Listing the library's folders, opening one again and removing an empty one.
void add_root_commands(bridge::CommandTable& table);

}  // namespace vorlen::ipc
