/*
 * Starts the desktop shell and carries it through to its end. The arguments, without the program's
 * name, go to run_app, which prepares the process, gives an auxiliary mode its turn, and then
 * either ends because the launch was handed over or builds the window and the Application on it.
 * The event loop starts last, once the page is attached, later launches are listened for and the
 * launch links have been opened.
 */
#include <algorithm>

#include "base/log.h"
#include "native/platform/keyring.h"
#include "native/platform/native_window.h"
#include "native/platform/network.h"
#include "native/platform/process.h"
#include "native/platform/trash.h"
#include "native/platform/volumes.h"
#include "native/shell/application.h"
#include "native/shell/areas.h"
#include "native/shell/launch.h"
#include "native/shell/web_assets.h"
#include "native/telemetry/performance.h"

namespace vorlen::shell {
namespace {

// The exit status when no window can be made; a launch that was handed over returns 0 instead.
constexpr int startup_fault = 101;

using Arguments = std::vector<std::string>;

// The table is built at the first call and kept, so the icon, the symbols and the page's requests
// all read the same one.
const WebAssets& assets() {
  static const WebAssets table(web_pack().front().contents);
  return table;
}

// Without a data folder no storage folder is named. The asset function captures nothing, so it
// does not depend on how long `app` or `settings` live.
platform::PageOptions page_options(const App& app, const bridge::BuildSettings& settings) {
  return {
      .serve_asset = [](const platform::SchemeRequest& request) { return assets().serve(request); },
      .storage_folder =
          app.data_folder() ? std::optional(*app.data_folder() / "webview") : std::nullopt,
      .automation = automated(settings, app.arguments()),
  };
}

int run_app(Arguments arguments) {
  const Instant started = telemetry::performance::process_start();
  platform::prepare_process();
  run_auxiliary_mode(arguments);
  const bridge::BuildSettings settings = bridge::BuildSettings::load().value();

  // This comes before the window is made, so a launch that is handed over shows nothing.
  Launch launch = begin_launch(settings, platform::user_runtime_folder().ok(), arguments);
  if (launch.handed_over()) return 0;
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
  // It takes the links out of the arguments, which are kept no longer here.
  Application application(settings, desktop, std::move(arguments));
  // The library of the last run opens, and its grid is read, while the web view is made: the page
  // can ask for nothing before the loop runs, and what is sent to it waits for the loop too.
  const Bytes symbols = assets().find("/telemetry-symbols.json").value_or(Bytes());
  application.start({symbols.begin(), symbols.end()});
  window->attach(page_options(application.app(), settings), application);
  launch.listen([&](const callback_proxy::Launched& launched) {
    application.launched_again(launched.url, launched.activation);
  });

  application.open_launch_links();
  // The loop runs while the arguments of this call are worked out, so finish begins after the loop
  // has ended and receives its result.
  application.finish(window->run(), &launch);
}

}  // namespace
}  // namespace vorlen::shell

int main(int argc, char** argv) {
  return vorlen::shell::run_app({argv + 1, argv + argc});
}
