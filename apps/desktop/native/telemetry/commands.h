#pragma once

#include "native/bridge/commands.h"

namespace vorlen::telemetry {

// The privacy choices, and the ways in which the interface reports.
void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::telemetry
