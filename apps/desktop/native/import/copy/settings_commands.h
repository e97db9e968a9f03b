#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// Where copies go, how they are laid out, and what happens with a card. The interface is told a
// location's state and its last two names, never its path.
void add_copy_settings_commands(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
