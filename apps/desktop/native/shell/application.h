#pragma once

#include <atomic>
#include <thread>

#include "native/bridge/dispatcher.h"
#include "native/platform/window.h"
#include "native/shell/launch.h"
#include "native/updates/updater.h"

namespace vorlen::shell {

// The whole application behind whichever platform it is given: the real window, or the driver's.
class Application final : public platform::WindowListener {
 public:
  // Registers every state object and command. Nothing runs until `start`.
  Application(bridge::BuildSettings settings, platform::Platform platform,
              std::vector<std::string> arguments);

  App& app() { return app_; }

  // `interface_symbols` lists the words of the page's script that a report may hold.
  void start(std::string interface_symbols = {});
  // Hands on the links that this launch was given, as links from later launches are, and keeps
  // them no longer.
  void open_launch_links();
  // Another launch has handed over to this one, with the link that it was asked to open, if any,
  // and the desktop's token for it, with which the window takes the focus.
  void launched_again(const std::optional<std::string>& url,
                      const std::optional<std::string>& activation = std::nullopt);
  // Shuts down and ends the process, without unwinding: threads that still run keep all they use.
  // Each step has a bound, and a signal ends the process once the shut-down has had its bound.
  // `instance`, when this is the running instance, hands the next launch to the program that a
  // restart starts, or to whichever launch comes once this process has ended.
  [[noreturn]] void finish(platform::Exit how, Launch* instance = nullptr);

  void called(std::string_view call, std::move_only_function<void(json::Value)> answer) override;
  void picture_requested(platform::SchemeRequest request,
                         platform::SchemeResponder respond) override;
  void page_load_started() override;
  void files_dropped(std::vector<Path> paths) override;
  void quit_requested() override;
  void termination_requested(std::function<void(bool quitting)> decided) override;

 private:
  // Tells an update that installed this program, however it was started, whether it runs.
  void begin_trial();
  void say_started();
  void wait_until_started_is_said();

  Links links_;  // Taken out of the arguments first.
  App app_;
  bridge::Dispatcher dispatcher_;
  std::optional<updater::Trial> trial_;
  std::atomic<bool> said_started_ = false;
  Guarded<std::thread> saying_started_;
};

}  // namespace vorlen::shell
