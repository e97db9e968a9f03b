#include "native/shell/launch.h"

#include <algorithm>

#include "base/log.h"
#include "native/platform/single_instance.h"

namespace vorlen::shell {
namespace {

// Answers whether an instance is running, which has then been given this launch's links.
bool hand_over(const Path& socket, const std::vector<std::string>& links) {
  const IoResult<bool> running = callback_proxy::send(socket, std::nullopt);
  if (!running) log_line("callback instance lookup unavailable");
  if (!running.value_or(false)) return false;
  for (const std::string& link : links) {
    if (!callback_proxy::send(socket, link).value_or(false)) log_bare("dropped");
  }
  return true;
}

}  // namespace

std::vector<std::string> links_in(std::vector<std::string> arguments) {
  constexpr std::size_t max_links = 4;
  std::erase_if(arguments, [](const std::string& argument) { return !argument.contains("://"); });
  arguments.resize(std::min(arguments.size(), max_links));
  return arguments;
}

bool automated(const bridge::BuildSettings& settings, const std::vector<std::string>& arguments) {
  return settings.automation == "allowed" && std::ranges::count(arguments, "--automation") > 0;
}

Launch begin_launch(const bridge::BuildSettings& settings, const std::optional<Path>& runtime,
                    const std::vector<std::string>& arguments) {
  Launch launch;
  if (!runtime) return launch;
  // The lock keeps two launches from both becoming the instance, whatever the build.
  launch.startup_lock = callback_proxy::lock_startup(*runtime, settings.identifier).ok();
  if (!launch.startup_lock) log_line("callback startup serialization unavailable");
  launch.socket = callback_proxy::socket(*runtime, settings.identifier);
  // A build under a foreign identifier takes no call-backs, so it hands on no link; it still
  // hands itself over, or its listening would take the running instance's socket.
  const bool own_identifier = settings.flavour() != bridge::Flavour::foreign;
  launch.handed_over =
      hand_over(*launch.socket, own_identifier ? links_in(arguments) : std::vector<std::string>());
  return launch;
}

}  // namespace vorlen::shell
