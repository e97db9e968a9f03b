// The application in its real window, for a person or a script that plays the cloud with the
// loopback stand-ins: the build settings and the loopback route come from the command line as for
// the driver, the interface from the pack that the build leaves in its folder. A link on the
// command line is the link that launched it, as for the application. A link that the desktop would
// open is written as a line to the file named by VORLEN_RIG_OPENED, and each line added to the file
// named by VORLEN_RIG_LINKS arrives as a second launch with that link. Every call
// on a file below the folder named by VORLEN_RIG_SLOW_FOLDER waits VORLEN_RIG_SLOW_MS milliseconds
// first, as on a network share. Never installed.

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/log.h"
#include "files/dir.h"
#include "native/net/http.h"
#include "native/platform/desktop.h"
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
#include "testing/driver/slow_drive.h"

namespace vorlen::window_rig {
namespace {

using Arguments = std::vector<std::string>;

std::optional<std::string> option(const Arguments& arguments, std::string_view name,
                                  std::ptrdiff_t at = 1) {
  const auto found = std::ranges::find(arguments, name);
  if (arguments.end() - found <= at) return std::nullopt;
  return found[at];
}

std::string pack;

const shell::WebAssets& assets() {
  static const shell::WebAssets table(pack);
  return table;
}

// The desktop, save that links go to the script in place of a browser.
class RigDesktop final : public platform::Desktop {
 public:
  RigDesktop(std::shared_ptr<platform::Desktop> native, std::string opened)
      : native_(std::move(native)), opened_(std::move(opened)) {}

  IoResult<void> open_url(std::string_view url) override {
    std::ofstream(opened_, std::ios::app) << url << '\n';
    return {};
  }
  IoResult<void> reveal(const Path& path) override { return native_->reveal(path); }
  IoResult<void> copy_text(std::string_view text) override { return native_->copy_text(text); }

 private:
  std::shared_ptr<platform::Desktop> native_;
  std::string opened_;
};

// Hands each line that is added to `file` to the application as a second launch.
void follow_links(shell::Application& application, std::string file) {
  std::thread([&application, file = std::move(file)] {
    std::size_t done = 0;
    for (;;) {
      std::ifstream links(file);
      std::vector<std::string> lines;
      for (std::string line; std::getline(links, line);) lines.push_back(line);
      for (; done < lines.size(); ++done) application.launched_again(lines[done]);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }).detach();
}

int run(const Arguments& arguments) {
  platform::prepare_process();
  shell::run_auxiliary_mode(arguments);
  json::Object overrides;
  if (const auto file = option(arguments, "--settings")) {
    const auto parsed = json::parse(files::read_text(*file).value_or("{}"));
    if (parsed && parsed->as_object()) overrides = *parsed->as_object();
  }
  if (const auto port = option(arguments, "--loopback")) {
    net::route_to_loopback(std::stoi(*port), option(arguments, "--loopback", 2).value_or(""));
  }
  pack = files::read_text(option(arguments, "--pack").value_or("web.pack")).value_or("");
  const auto settings = bridge::BuildSettings::load(overrides);
  if (!settings || pack.empty()) {
    log_line("the rig needs --pack and, if given, a --settings file that holds a JSON object");
    return 2;
  }
  const auto window = platform::NativeWindow::create(settings->identifier,
                                                     assets().find("/icon.png").value_or(Bytes()));
  if (!window) return 101;
  const char* opened = std::getenv("VORLEN_RIG_OPENED");
  const platform::Platform desktop{.window = window,
                                   .dialogs = platform::native_dialogs(),
                                   .desktop = std::make_shared<RigDesktop>(
                                       platform::native_desktop(), opened ? opened : "/dev/null"),
                                   .trash = platform::native_trash(),
                                   .volumes = platform::native_volumes(),
                                   .keyring = platform::native_keyring(),
                                   .network = platform::native_network()};
  driver::SlowDrive slow_drive;
  if (const char* folder = std::getenv("VORLEN_RIG_SLOW_FOLDER")) {
    const char* delay = std::getenv("VORLEN_RIG_SLOW_MS");
    slow_drive.set({{folder, std::chrono::milliseconds(std::atoi(delay ? delay : "10"))}});
  }
  shell::Application application(*settings, desktop, arguments);
  application.start();
  const platform::PageOptions page{
      .serve_asset = [](const platform::SchemeRequest& request) { return assets().serve(request); },
      .storage_folder = application.app().data_folder()
                            ? std::optional(*application.app().data_folder() / "webview")
                            : std::nullopt,
      .automation = std::ranges::count(arguments, "--automation") > 0};
  window->attach(page, application);
  for (const std::string& link : shell::links_in(arguments)) application.launched_again(link);
  if (const char* links = std::getenv("VORLEN_RIG_LINKS")) follow_links(application, links);
  application.finish(window->run());
}

}  // namespace
}  // namespace vorlen::window_rig

int main(int argc, char** argv) {
  return vorlen::window_rig::run({argv + 1, argv + argc});
}
