#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// The shoots that an import would make, of a folder in the library or of a chosen source.
void add_proposal_command(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
