#pragma once

#include "native/bridge/commands.h"

namespace vorlen::library {

// The `library_` commands, and the event `catalog-changed`.
void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::library
