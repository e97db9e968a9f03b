#include "native/shell/application.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "native/bridge/reporting.h"
#include "native/platform/process.h"
#include "native/shell/areas.h"
#include "native/shell/deep_link_dispatch.h"
#include "native/shell/quit.h"
#include "native/telemetry/surfaces.h"
#include "native/updates/update_ipc.h"
#include "native/updates/updater.h"

namespace vorlen::shell {

namespace {

// An updated program that has not said by then that it runs is taken for one that cannot start.
constexpr std::chrono::seconds updated_start_limit(60);

}  // namespace
namespace {

App::Config configure(bridge::BuildSettings settings, platform::Platform platform,
                      std::vector<std::string> arguments) {
  std::optional<Path> data_folder = platform::user_data_folder();
  if (data_folder) *data_folder /= settings.identifier;
  return {std::move(settings), std::move(platform), std::move(data_folder), std::move(arguments)};
}

}  // namespace

Application::Application(bridge::BuildSettings settings, platform::Platform platform,
                         std::vector<std::string> arguments)
    : app_(configure(std::move(settings), std::move(platform), std::move(arguments))),
      dispatcher_(app_, command_table()) {
  reported::install_panic_hook();
  add_states(app_);
}

void Application::start(std::string interface_symbols) {
  begin_trial();
  telemetry::Stage stage = telemetry::Stage::services;
  if (reported::catch_panic(std::nullopt,
                            [&] { set_up(app_, std::move(interface_symbols), stage); })) {
    return;
  }
  telemetry::surfaces::emit(
      telemetry::events::startup_failed(ErrorClass::expected, stage, ErrorCode::unavailable));
  reported::fatal_exit();
}

void Application::launched_again(const std::optional<std::string>& url) {
  if (url && app_.settings().flavour() != bridge::Flavour::foreign) {
    deep_link_dispatch::receive_deep_link(app_, *url);
  }
  app_.platform().window->present();
}

void Application::finish(platform::Exit how) {
  // The first way out is taken; a quit asked meanwhile must not cut short the start of an update,
  // which keeps the previous program until the new one runs.
  static std::atomic<bool> finishing = false;
  while (finishing.exchange(true)) std::this_thread::sleep_for(std::chrono::hours(1));
  // Once the page has called, the trial must be over on the disk before this run ends, or the
  // next launch would undo an update that runs.
  wait_until_started_is_said();
  shut_down(app_);
  // Not every stream: another thread may be waiting on standard input, holding its lock.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  if (how == platform::Exit::quit) std::_Exit(EXIT_SUCCESS);
  const updater::UpdaterError failed =
      updater::restart_installed(platform::executable_path(), updated_start_limit);
  if (failed.failure == updater::Failure::recovery_failed) (void)update_ipc::install_error(failed);
  log_line("could not start again: {}", failed.io ? failed.io->message : "");
  std::_Exit(EXIT_FAILURE);
}

void Application::begin_trial() {
  trial_ = updater::begin_trial(platform::executable_path(), app_.arguments());
  if (trial_ && trial_->failed) (void)update_ipc::install_error(*trial_->failed);
}

void Application::called(std::string_view call, std::move_only_function<void(json::Value)> answer) {
  if (!said_started_.load()) say_started();
  dispatcher_.dispatch(call, std::move(answer));
}

void Application::say_started() {
  // The page's first call shows that the window and its page are up: an update that installed
  // this program has started, and the previous one is dropped, off the thread that draws.
  auto saying = saying_started_.lock();
  if (said_started_.exchange(true)) return;
  *saying = std::thread(updater::say_started, trial_);
}

void Application::wait_until_started_is_said() {
  auto saying = saying_started_.lock();
  said_started_ = true;  // Too late for this run, which ends.
  if (saying->joinable()) saying->join();
}

void Application::picture_requested(platform::SchemeRequest request,
                                    platform::SchemeResponder respond) {
  serve_picture(app_, request, std::move(respond));
}

void Application::page_load_started() {
  dispatcher_.after_calls(app_.state<bridge::HeldEvents>().hold());
}

void Application::files_dropped(std::vector<Path> paths) {
  take_dropped_files(app_, paths);
}

void Application::quit_requested() {
  app_.state<quit::QuitState>().request();
}

void Application::termination_requested(std::function<void(bool quitting)> decided) {
  app_.state<quit::QuitState>().request_termination(std::move(decided));
}

}  // namespace vorlen::shell
