#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// Turning a source into a job. Its token is used up only if that succeeds.
void add_start_command(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
