#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// Starting an import of a folder in the library, and following, stopping and resuming any import.
void add_job_commands(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
