#pragma once

#include "native/bridge/commands.h"

// What the interface does with the messages of the feed: reads those that apply now, records
// what the user did with one, and carries out one of its actions.
namespace vorlen::content {

// Asks the desktop to open an https link in the browser; answers whether it took it.
bool open_external(const App& app, std::string_view url);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::content
