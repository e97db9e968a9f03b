#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// A job's problem report. The interface gets file names only; paths stay on this side.
void add_report_commands(bridge::CommandTable& table);

}  // namespace vorlen::import_ipc
