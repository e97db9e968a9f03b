// The application in its real window, for a person or a script that plays the cloud with the
// loopback stand-ins: the build settings and the loopback route come from the command line as for
// the driver, the interface from the pack that the build leaves in its folder. A link on the
// command line is the link that launched it, as for the application. A link that the desktop would
// open is written as a line to the file named by VORLEN_RIG_OPENED, and each line added to the file
// named by VORLEN_RIG_LINKS arrives as a second launch with that link. Every call
// on a file below the folder named by VORLEN_RIG_SLOW_FOLDER waits VORLEN_RIG_SLOW_MS milliseconds
// first, as on a network share. Every call of a command whose name begins with
// VORLEN_RIG_SLOW_CALLS runs VORLEN_RIG_SLOW_CALLS_MS milliseconds after the page made it, as on a
// busy computer. With VORLEN_RIG_KEYRING_MS the keyring is one in memory, empty at each launch,
// whose every call answers that many milliseconds late, as a keyring that is slow to unlock does.
// Never installed.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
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
#include "testing/memory_keyring.h"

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

// A keyring in memory whose every call answers late.
class SlowKeyring final : public platform::Keyring {
 public:
  explicit SlowKeyring(std::chrono::milliseconds delay) : delay_(delay) {}

  platform::KeyringResult<std::optional<Secret>> read(std::string_view service,
                                                      std::string_view name) override {
    std::this_thread::sleep_for(delay_);
    return kept_.read(service, name);
  }
  platform::KeyringResult<void> write(std::string_view service, std::string_view name,
                                      const Secret& secret) override {
    std::this_thread::sleep_for(delay_);
    return kept_.write(service, name, secret);
  }
  platform::KeyringResult<void> remove(std::string_view service, std::string_view name) override {
    std::this_thread::sleep_for(delay_);
    return kept_.remove(service, name);
  }

 private:
  std::chrono::milliseconds delay_;
  testing::MemoryKeyring kept_;
};

std::shared_ptr<platform::Keyring> keyring() {
  const char* delay = std::getenv("VORLEN_RIG_KEYRING_MS");
  if (delay == nullptr) return platform::native_keyring();
  return std::make_shared<SlowKeyring>(std::chrono::milliseconds(std::atoi(delay)));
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

// Passes the page's calls of some commands on to the application only a while after they came, in
// the order they came, and all else at once.
class SlowCalls final : public platform::WindowListener {
 public:
  SlowCalls(platform::WindowListener& application, std::string prefix,
            std::chrono::milliseconds delay)
      : application_(application),
        prefix_(std::move(prefix)),
        delay_(delay),
        line_([this](const std::stop_token& stop) { pass_on(stop); }) {}

  void called(std::string_view call, std::move_only_function<void(json::Value)> answer) override {
    if (!slowed(call)) return application_.called(call, std::move(answer));
    {
      const std::scoped_lock lock(mutex_);
      waiting_.push_back(
          {std::chrono::steady_clock::now() + delay_, std::string(call), std::move(answer)});
    }
    arrived_.notify_one();
  }
  void picture_requested(platform::SchemeRequest request,
                         platform::SchemeResponder respond) override {
    application_.picture_requested(std::move(request), std::move(respond));
  }
  void page_load_started() override { application_.page_load_started(); }
  void files_dropped(std::vector<Path> paths) override {
    application_.files_dropped(std::move(paths));
  }
  void quit_requested() override { application_.quit_requested(); }
  void termination_requested(std::function<void(bool quitting)> decided) override {
    application_.termination_requested(std::move(decided));
  }

 private:
  struct Call {
    std::chrono::steady_clock::time_point due;
    std::string text;
    std::move_only_function<void(json::Value)> answer;
  };

  bool slowed(std::string_view call) const {
    const auto parsed = json::parse(call);
    const std::string* name = parsed ? (*parsed)["invoke"].as_string() : nullptr;
    return name && name->starts_with(prefix_);
  }

  void pass_on(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (waiting_.empty()) {
        arrived_.wait(lock, stop, [&] { return !waiting_.empty(); });
        continue;
      }
      // Returns once the call is due, or the rig is closing.
      arrived_.wait_until(lock, stop, waiting_.front().due, [] { return false; });
      if (stop.stop_requested()) break;
      Call call = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      application_.called(call.text, std::move(call.answer));
      lock.lock();
    }
  }

  platform::WindowListener& application_;
  const std::string prefix_;
  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable_any arrived_;
  std::deque<Call> waiting_;
  std::jthread line_;  // Last, so that it stops before what it uses goes.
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
                                   .keyring = keyring(),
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
  std::optional<SlowCalls> slow_calls;
  if (const char* prefix = std::getenv("VORLEN_RIG_SLOW_CALLS")) {
    const char* delay = std::getenv("VORLEN_RIG_SLOW_CALLS_MS");
    slow_calls.emplace(application, prefix,
                       std::chrono::milliseconds(std::atoi(delay ? delay : "10")));
  }
  window->attach(page,
                 slow_calls ? static_cast<platform::WindowListener&>(*slow_calls) : application);
  application.open_launch_links();
  if (const char* links = std::getenv("VORLEN_RIG_LINKS")) follow_links(application, links);
  application.finish(window->run());
}

}  // namespace
}  // namespace vorlen::window_rig

int main(int argc, char** argv) {
  return vorlen::window_rig::run({argv + 1, argv + argc});
}
