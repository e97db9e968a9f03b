#pragma once

#include "native/bridge/commands.h"

namespace vorlen::shell {

// The "plugin:…" commands: the few things that the page may ask of the window itself. It can use
// events, read facts, start a drag, maximise and restart; any other such name is refused.
void add_plugin_commands(bridge::CommandTable& table);

}  // namespace vorlen::shell
