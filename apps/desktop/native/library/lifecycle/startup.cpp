/*
 * Sets up the library's part of the application and carries out its launch. add_states has to come
 * before set_up, which looks the states up and may go on to startup. That decides on the calling
 * thread whether there is a library to reopen, and leaves the reopening to a thread of its own.
 * Background work is told to resume once the reopening has ended and the first screen has had its
 * chance, and ReopenHold can delay the reopening until it is released.
 */
#include "native/library/lifecycle/startup.h"

#include "native/bridge/reporting.h"
#include "native/library/catalog_revision.h"
#include "native/library/lifecycle/first_screen.h"
#include "native/library/lifecycle/library_state.h"
#include "native/library/lifecycle/open_reports.h"
#include "native/platform/process.h"
#include "native/telemetry/performance.h"
#include "native/telemetry/population.h"

namespace vorlen::library {
namespace {

namespace performance = telemetry::performance;

// The page paints its first screen soon after it has been served, and asks for it well within the
// ceiling unless it will not ask at all.
constexpr std::chrono::milliseconds first_screen_settle(500);
constexpr std::chrono::seconds first_screen_ceiling(3);

Env env_of(const App& app) {
  Env env{{app.settings().identifier, std::string(bridge::app_version)},
          app.data_folder(),
          platform::user_data_folder()};
  if (const std::string& path = app.settings().protected_library; !path.empty()) {
    env.protected_library = {path, env.config_file("protected_reach.json")};
  }
  return env;
}

void report_failed_launch(const LibraryError& error) {
  const Failure failure = classify(error);
  telemetry::surfaces::emit(telemetry::events::startup_failed(
      failure.error_class, telemetry::Stage::library_open, failure.code));
  report_open_failure(error, telemetry::LibraryOpenSite::launch);
}

void reopen_timed(LibraryState& state, const LibraryState::Reopen& reopen) {
  const Instant began = system_clock().now();
  performance::Scope timing(telemetry::TaskKind::library_open);
  if (const std::optional<LibraryError> error = state.finish_reopen(reopen))
    report_failed_launch(*error);
  // The status decides, not the absence of an error, so only a library that is ready now counts as
  // completed.
  const bool is_ready = std::holds_alternative<status::Ready>(state.status());
  performance::automatic_open_completed(is_ready, began);
  if (is_ready) timing.finish(telemetry::TelemetryOutcome::completed);
}

// Answers false if the library was left meanwhile, whose background work is then moot; a library
// opened in its place starts its own.
bool wait_for_first_screen(App& app) {
  // With no lease there is no open library to be left, as after a failed reopening, so the
  // background work may go on without waiting.
  const catalog::CatalogLease::Share lease = app.state<CatalogState>().lease();
  if (!lease) return true;
  return app.state<FirstScreen>().wait(first_screen_settle, first_screen_ceiling,
                                       [&] { return !lease->closing().is_cancelled(); });
}

}  // namespace

// A flag and not a count: one release undoes however many holds came before it.
void ReopenHold::hold() {
  const std::scoped_lock lock(mutex_);
  held_ = true;
}

void ReopenHold::release() {
  const std::scoped_lock lock(mutex_);
  held_ = false;
  released_.notify_all();
}

void ReopenHold::wait_for_release() {
  std::unique_lock lock(mutex_);
  // The condition lets a release that came before the wait count, and returns at once when nothing
  // is held.
  released_.wait(lock, [&] { return !held_; });
}

void add_states(App& app) {
  app.add_state<CatalogRevision>(app);
  // The inner call makes the CatalogState that LibraryState is given, so the two cannot be
  // swapped.
  app.add_state<LibraryState>(app.add_state<CatalogState>(app.clock()), env_of(app));
  app.add_state<FirstScreen>(app.clock());
  app.add_state<ReopenHold>();
  files::ProtectedLibrary::configure(app.state<LibraryState>().env().protected_library);
}

void set_up(App& app) {
  auto& catalog = app.state<CatalogState>();
  // Added before startup can run, so that the launch's own opening is heard too.
  catalog.on_opened.add([&app] { app.state<telemetry::PopulationCache>().library_changed(); });
  if (app.data_folder()) catalog.bind_sync_installation(*app.data_folder());
  // Without a cloud host there is nothing to sign in to: the gate is always open and the launch
  // starts here.
  if (app.settings().cloud_host.empty()) {
    app.state<LibraryState>().set_sign_in_gate([] { return true; });
    startup(app);
  }
}

void startup(App& app) {
  auto& state = app.state<LibraryState>();
  const std::optional<LibraryState::Reopen> reopen = state.begin_reopen();
  if (reopen) {
    performance::automatic_open_started();
  } else {
    performance::exclude_startup();
  }
  // The launch's background work competes with its first screen, which a thread of its own can
  // wait for.
  const auto settle = [&app, &state, reopen](bool may_wait) {
    if (reopen && may_wait) app.state<ReopenHold>().wait_for_release();
    if (reopen) reopen_timed(state, *reopen);
    // Leaving here skips the notification below.
    if (reopen && may_wait && !wait_for_first_screen(app)) return;
    state.on_resume_background.notify();
  };
  // Without a library to reopen, this only notifies. If the thread cannot be started, the
  // reopening runs on the calling thread, where both waits are skipped so as not to block it.
  if (!reopen ||
      !reported::spawn_detached("library-reopen", std::nullopt, [settle] { settle(true); })) {
    settle(false);
  }
}

}  // namespace vorlen::library
