#include "native/shell/launch.h"

#include <algorithm>

#include "base/log.h"
#include "base/secret.h"
#include "native/platform/single_instance.h"

namespace vorlen::shell {
namespace {

constexpr std::size_t max_links = 4;

bool is_link(std::string_view argument) {
  return argument.contains("://");
}

// The links that the desktop asked this launch to open, as they stand among its arguments.
std::vector<std::string_view> links_in(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> links;
  for (const std::string& argument : arguments) {
    if (is_link(argument) && links.size() < max_links) links.emplace_back(argument);
  }
  return links;
}

// Answers whether an instance is running, which has then been given this launch's links.
bool hand_over(const Path& socket, const std::vector<std::string_view>& links) {
  const std::optional<std::string> activation = callback_proxy::activation_of_this_launch();
  const IoResult<bool> running = callback_proxy::send(socket, std::nullopt, activation);
  if (!running) log_line("callback instance lookup unavailable");
  if (!running.value_or(false)) return false;
  for (const std::string_view link : links) {
    std::optional<std::string> url(link);
    if (!callback_proxy::send(socket, url, activation).value_or(false)) log_bare("dropped");
    wipe(*url);
  }
  return true;
}

}  // namespace

Links Links::take_from(std::vector<std::string>& arguments) {
  Links taken;
  taken.links_.reserve(max_links);
  std::vector<std::string> others;
  for (std::string& argument : arguments) {
    if (!is_link(argument)) {
      others.push_back(std::move(argument));
      continue;
    }
    if (taken.links_.size() < max_links) taken.links_.push_back(std::move(argument));
    wipe(argument);  // What a short text leaves behind when it moves.
  }
  arguments = std::move(others);
  return taken;
}

void Links::hand_on(const std::function<void(const std::string& link)>& open) {
  for (const std::string& link : links_) open(link);
  forget();
}

void Links::forget() {
  for (std::string& link : links_) wipe(link);
  links_.clear();
}

bool automated(const bridge::BuildSettings& settings, const std::vector<std::string>& arguments) {
  return settings.automation == "allowed" && std::ranges::count(arguments, "--automation") > 0;
}

Launch begin_launch(const bridge::BuildSettings& settings, const std::optional<Path>& runtime,
                    const std::vector<std::string>& arguments) {
  if (!runtime) return {};
  Launch launch(*runtime, settings.identifier);
  // The lock keeps two launches from both becoming the instance, whatever the build.
  launch.startup_lock_ = callback_proxy::lock_startup(*runtime, settings.identifier).ok();
  if (!launch.startup_lock_) log_line("callback startup serialization unavailable");
  // A build under a foreign identifier takes no call-backs, so it hands on no link; it still
  // hands itself over, or its listening would take the running instance's socket.
  const bool own_identifier = settings.flavour() != bridge::Flavour::foreign;
  launch.handed_over_ = hand_over(
      *launch.socket(), own_identifier ? links_in(arguments) : std::vector<std::string_view>());
  return launch;
}

std::optional<Path> Launch::socket() const {
  if (!runtime_) return std::nullopt;
  return callback_proxy::socket(*runtime_, identifier_);
}

void Launch::listen(std::function<void(callback_proxy::Launched)> launched) {
  if (const std::optional<Path> path = socket()) {
    IoResult<callback_proxy::Listener> listening =
        callback_proxy::listen(*path, std::move(launched));
    if (listening) {
      listener_ = std::move(*listening);
    } else {
      log_line("later launches cannot reach this one");
    }
  }
  if (startup_lock_) callback_proxy::release_startup(*std::exchange(startup_lock_, std::nullopt));
}

void Launch::end() {
  // A launch holds the lock while it hands itself over: for a few sends of two seconds at most.
  constexpr std::chrono::seconds handing_over(5);
  if (!runtime_) return;
  if (!startup_lock_) {
    IoResult<files::Descriptor> locked =
        callback_proxy::lock_startup(*runtime_, identifier_, handing_over);
    if (locked) {
      startup_lock_ = std::move(*locked);
    } else {
      log_line("a launch may still be handed to this one as it ends: {}", locked.error().message);
    }
  }
  if (listener_) listener_->stop();
}

void Launch::let_go_of_startup_lock() {
  if (startup_lock_) callback_proxy::release_startup(*std::exchange(startup_lock_, std::nullopt));
}

}  // namespace vorlen::shell
