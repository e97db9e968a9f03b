#pragma once

#include "native/bridge/commands.h"

// The settings' view of the previews and tiles on the disk: how much they take, and clearing them.
namespace vorlen::preview_cache {

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::preview_cache
