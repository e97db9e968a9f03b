#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// Reading a source's capture dates, the days that they make, and the hour at which a day begins.
void add_date_commands(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
