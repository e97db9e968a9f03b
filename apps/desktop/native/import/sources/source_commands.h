#pragma once

#include "native/bridge/commands.h"

namespace vorlen::import_ipc {

// Picking a source, counting what it holds, and giving it up.
void add_source_commands(bridge::CommandTable& table);

// Takes a drop of exactly one folder. It returns at once, and the outcome comes as an event.
void handle_drop(App& app, std::vector<Path> paths);

}  // namespace vorlen::import_ipc
