#include <algorithm>

#include "base/log.h"
#include "native/platform/keyring.h"
#include "native/platform/native_window.h"
#include "native/platform/network.h"
#include "native/platform/process.h"
#include "native/platform/single_instance.h"
#include "native/platform/trash.h"
#include "native/platform/volumes.h"
#include "native/shell/application.h"
#include "native/shell/areas.h"
#include "native/shell/web_assets.h"
#include "native/telemetry/performance.h"

namespace vorlen::shell {
namespace {

constexpr int startup_fault = 101;

using Arguments = std::vector<std::string>;

const WebAssets& assets() {
  static const WebAssets table(web_pack().front().contents);
  return table;
}

// The links that the desktop asked this launch to open.
Arguments links_in(Arguments arguments) {
  constexpr std::size_t max_links = 4;
  std::erase_if(arguments, [](const std::string& argument) { return !argument.contains("://"); });
  arguments.resize(std::min(arguments.size(), max_links));
  return arguments;
}

// Answers whether an instance is running, which has then been given this launch's links.
bool hand_over(const Path& socket, const Arguments& links) {
  const IoResult<bool> running = callback_proxy::send(socket, std::nullopt);
  if (!running) log_line("callback instance lookup unavailable");
  if (!running.value_or(false)) return false;
  for (const std::string& link : links) {
    if (!callback_proxy::send(socket, link).value_or(false)) log_bare("dropped");
  }
  return true;
}

platform::PageOptions page_options(const App& app) {
  return {
      .serve_asset = [](const platform::SchemeRequest& request) { return assets().serve(request); },
      .storage_folder =
          app.data_folder() ? std::optional(*app.data_folder() / "webview") : std::nullopt,
      .automation = std::ranges::count(app.arguments(), "--automation") > 0,
  };
}

int run_app(const Arguments& arguments) {
  const Instant started = telemetry::performance::process_start();
  platform::prepare_process();
  run_auxiliary_mode(arguments);
  const bridge::BuildSettings settings = bridge::BuildSettings::load().value();

  // Only a build of our own identifiers takes call-backs, so only it serializes its launches and
  // asks for a running one; any other build takes no lock and makes no probe.
  const bool own_identifier = settings.flavour() != bridge::Flavour::foreign;
  const std::optional<Path> runtime = platform::user_runtime_folder().ok();
  auto startup_lock = runtime && own_identifier
                          ? callback_proxy::lock_startup(*runtime, settings.identifier).ok()
                          : std::nullopt;
  if (own_identifier && !startup_lock) log_line("callback startup serialization unavailable");
  const auto socket =
      runtime ? std::optional(callback_proxy::socket(*runtime, settings.identifier)) : std::nullopt;
  if (socket && own_identifier && hand_over(*socket, links_in(arguments))) return 0;
  telemetry::performance::startup_stage(telemetry::StartupStage::config, started);

  const auto window = platform::NativeWindow::create(settings.identifier,
                                                     assets().find("/icon.png").value_or(Bytes()));
  if (!window) {
    log_line("failed to build the Vorlen shell: no display could be opened");
    return startup_fault;
  }
  const platform::Platform desktop{.window = window,
                                   .dialogs = platform::native_dialogs(),
                                   .desktop = platform::native_desktop(),
                                   .trash = platform::native_trash(),
                                   .volumes = platform::native_volumes(),
                                   .keyring = platform::native_keyring(),
                                   .network = platform::native_network()};
  Application application(settings, desktop, arguments);
  // The library of the last run opens, and its grid is read, while the web view is made: the page
  // can ask for nothing before the loop runs, and what is sent to it waits for the loop too.
  const Bytes symbols = assets().find("/telemetry-symbols.json").value_or(Bytes());
  application.start({symbols.begin(), symbols.end()});
  window->attach(page_options(application.app()), application);
  if (socket && !callback_proxy::listen(
                    *socket, [&](const auto& link) { application.launched_again(link); })) {
    log_line("later launches cannot reach this one");
  }
  startup_lock.reset();

  for (const std::string& link : links_in(arguments)) application.launched_again(link);
  application.finish(window->run());
}

}  // namespace
}  // namespace vorlen::shell

int main(int argc, char** argv) {
  return vorlen::shell::run_app({argv + 1, argv + argc});
}
