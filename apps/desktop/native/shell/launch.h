#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "native/bridge/build_settings.h"

// How a launch begins: as the one running instance of its identifier, or by handing itself over
// to the instance that runs already. Every build keeps to one instance; only a build of our own
// identifiers hands its links on, since only it takes call-backs.
namespace vorlen::shell {

struct Launch {
  std::optional<files::Descriptor> startup_lock;  // Held until the window listens.
  std::optional<Path> socket;                     // Where later launches reach this one.
  bool handed_over = false;                       // The running instance took this launch.
};

// The links that the desktop asked this launch to open.
std::vector<std::string> links_in(std::vector<std::string> arguments);

// Whether this launch hands its window to WebDriver: asked for, in a build made for tests. Any
// session that attaches can call every command, so a build for users never allows it.
bool automated(const bridge::BuildSettings& settings, const std::vector<std::string>& arguments);

// Waits for any launch that is starting, then hands this one to a running instance if there is
// one. `runtime` is the user's runtime folder, when there is one.
Launch begin_launch(const bridge::BuildSettings& settings, const std::optional<Path>& runtime,
                    const std::vector<std::string>& arguments);

}  // namespace vorlen::shell
