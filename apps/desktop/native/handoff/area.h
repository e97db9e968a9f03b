#pragma once

#include "native/bridge/commands.h"

namespace vorlen::handoff {

void add_commands(bridge::CommandTable& table);
// After the library's.
void add_states(App& app);

}  // namespace vorlen::handoff
