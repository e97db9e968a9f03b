#pragma once

#include "native/bridge/commands.h"
#include "native/platform/scheme.h"
#include "native/telemetry/vocabulary/names.h"

// Everything that names every area of the application, in the order in which it happens.
namespace vorlen::shell {

// Ends the process here if the arguments ask for one of the modes without a window.
void run_auxiliary_mode(const std::vector<std::string>& arguments);

bridge::CommandTable command_table();

// Creates the state objects, all empty. Nothing is read and nothing is opened.
void add_states(App& app);
// Connects the areas, starts their services and shows the window. Slow work goes to threads.
// `stage` is kept at the stage of start-up that it is in, for a failure to name.
void set_up(App& app, std::string interface_symbols, telemetry::Stage& stage);

// These two are called on the thread that draws and must not wait.
void serve_picture(App& app, const platform::SchemeRequest& request,
                   platform::SchemeResponder respond);
void take_dropped_files(App& app, const std::vector<Path>& paths);

// Stops the background work and closes the library. Only the process's exit follows.
void shut_down(App& app);

}  // namespace vorlen::shell
