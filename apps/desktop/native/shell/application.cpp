#include "native/shell/application.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/log.h"
#include "base/secret.h"
#include "native/bridge/reporting.h"
#include "native/bridge/writes_under_way.h"
#include "native/library/catalog_state.h"
#include "native/library/lifecycle/startup.h"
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
// The end's steps, each with a bound of its own: a drive that has stopped answering must not keep
// the application from ending. Saves under way, such as a setting changed just before the quit;
// the areas' shut-down, whose catalog waits three seconds for its connections and up to ten more
// for a photo part way to the Trash; and, before a restart, the last connection kept past those,
// which holds its library's lock against the program started.
constexpr std::chrono::seconds saves_patience(5);
constexpr std::chrono::seconds shut_down_patience(15);
constexpr std::chrono::seconds libraries_patience(10);

// Runs the areas' shut-down on a thread of its own and answers whether it ended in time. One that
// did not is left behind: the process ends without unwinding, and its state objects stay.
bool shut_down_within(App& app, std::chrono::milliseconds patience) {
  auto ended = std::make_shared<std::promise<void>>();
  const std::future<void> done = ended->get_future();
  IoResult<Thread> thread = Thread::spawn("shut-down", [&app, ended] {
    shut_down(app);
    ended->set_value();
  });
  if (!thread) {
    shut_down(app);
    return true;
  }
  if (done.wait_for(patience) == std::future_status::ready) return true;
  thread->detach();
  return false;
}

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
    : links_(Links::take_from(arguments)),
      app_(configure(std::move(settings), std::move(platform), std::move(arguments))),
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

void Application::open_launch_links() {
  links_.hand_on([this](const std::string& link) {
    std::optional<std::string> url(link);
    launched_again(url);
    wipe(*url);
  });
}

void Application::launched_again(const std::optional<std::string>& url,
                                 const std::optional<std::string>& activation) {
  if (url && app_.settings().flavour() != bridge::Flavour::foreign) {
    deep_link_dispatch::receive_deep_link(app_, *url);
  }
  if (activation) {
    app_.platform().window->present_for(*activation);
  } else {
    app_.platform().window->present();
  }
}

void Application::finish(platform::Exit how, Launch* instance) {
  // The first way out is taken; a quit asked meanwhile must not cut short the start of an update,
  // which keeps the previous program until the new one runs.
  static std::atomic<bool> finishing = false;
  while (finishing.exchange(true)) std::this_thread::sleep_for(std::chrono::hours(1));
  platform::note_ending_signals();  // The loop that heard them has ended.
  if (instance) instance->end();
  // Once the page has called, the trial must be over on the disk before this run ends, or the
  // next launch would undo an update that runs.
  wait_until_started_is_said();
  if (!app_.state<bridge::WritesUnderWay>().wait(saves_patience)) {
    log_bare("a save was still under way at the end, and was left behind");
  }
  if (!shut_down_within(app_, shut_down_patience)) {
    log_bare("the shut-down did not end in time; the process ends without it");
  }
  // Not every stream: another thread may be waiting on standard input, holding its lock.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // A thread that a drive holds in the kernel keeps the process from ending, and every file that
  // it has open, until the drive answers: what the next launch, or an opening of one of its
  // libraries, waits for is let go of first, whether this ends as asked or at a signal noted
  // meanwhile.
  if (how == platform::Exit::quit) {
    catalog::CatalogLease::let_go_of_every_lock();
    if (instance) instance->let_go_of_startup_lock();
    platform::end_at_signal();
    std::_Exit(EXIT_SUCCESS);
  }
  const bool libraries_let_go =
      app_.state<library::CatalogState>().let_go_of_every_library(libraries_patience);
  // A signal asks to end, not to start again.
  if (platform::ending_signal()) {
    catalog::CatalogLease::let_go_of_every_lock();
    if (instance) instance->let_go_of_startup_lock();
    platform::end_at_signal();
  }
  if (!libraries_let_go) {
    log_bare("a library was still held at the restart; the program started may find it in use");
  }
  // From here a signal ends the wait for the new program, which is given the startup lock. The
  // libraries' locks are let go of first, and this process's hold of the startup lock, which that
  // program shares, is closed: the lock is then that program's alone and goes with it, however
  // long a drive keeps this process.
  platform::let_go_at_end(catalog::CatalogLease::lock_descriptors(),
                          instance && instance->startup_lock()
                              ? std::vector{instance->startup_lock()->fd()}
                              : std::vector<int>());
  platform::end_at_signal();
  std::optional<updater::Passed> passed;
  if (instance && instance->startup_lock()) {
    passed = updater::Passed{instance->startup_lock()->fd(),
                             callback_proxy::passed_on(*instance->startup_lock())};
  }
  const updater::UpdaterError failed =
      updater::restart_installed(platform::executable_path(), updated_start_limit, passed);
  if (failed.failure == updater::Failure::recovery_failed) (void)update_ipc::install_error(failed);
  log_line("could not start again: {}", failed.io ? failed.io->message : "");
  platform::end_letting_go(EXIT_FAILURE);  // Nothing started shares the startup lock now.
}

void Application::begin_trial() {
  // The previous program, should it be put back, is given the links too.
  std::vector<std::string> arguments;
  arguments.reserve(app_.arguments().size() + links_.all().size());
  arguments = app_.arguments();
  arguments.insert(arguments.end(), links_.all().begin(), links_.all().end());
  trial_ = updater::begin_trial(platform::executable_path(), arguments);
  for (std::string& argument : arguments) wipe(argument);
  if (trial_ && trial_->failed) (void)update_ipc::install_error(*trial_->failed);
  if (trial_ && !trial_->failed) app_.state<library::ReopenHold>().hold();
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
  *saying = std::thread([this] {
    updater::say_started(trial_);
    app_.state<library::ReopenHold>().release();
  });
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
