/*
 * Makes the account in the background and answers the page's commands about it while it is being
 * made, after it failed and once it is there. set_up puts the call-back service and the library's
 * gate in place, then starts a thread that calls retry. That runs initialize, keeps the account
 * and only then opens the signal on which the account's three threads wait. Status readers take a
 * short lock and get a shared pointer, so they do not wait for the making, however long the
 * keyring takes. add_states has to run before set_up, whose gate and thread look up the Startup it
 * adds.
 */
#include "native/account/startup.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/scope_exit.h"
#include "native/account/callback/file_store.h"
#include "native/bridge/reporting.h"
#include "native/library/lifecycle/library_state.h"
#include "native/library/lifecycle/startup.h"
#include "native/shell/deep_link_dispatch.h"
#include "native/telemetry/performance.h"
#include "native/telemetry/pipeline.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::account::startup {
namespace {

using auth_callback::CallbackService;
using session::auth_state::AuthStore;

// A state object as a shared pointer; the `App` keeps it until the process ends.
template <class T>
std::shared_ptr<T> borrowed(T& state) {
  // The aliasing constructor with an empty owner gives a pointer that counts nothing and deletes
  // nothing. It does not keep the state alive, so it suits only objects that the app holds.
  return std::shared_ptr<T>(std::shared_ptr<void>(), &state);
}

// Sends the account's events as the reports' own.
class AccountReporter final : public AccountEvents {
 public:
  void emit(const AccountEvent& event) override {
    namespace events = telemetry::events;
    // The visit must cover each kind of event: a new one without a lambda here does not compile.
    telemetry::surfaces::emit(std::visit(
        Overloaded{
            [](const event::Started& started) {
              return events::account_sign_in_started(started.intent, telemetry::EntryPoint::button,
                                                     telemetry::AuthScheme::primary);
            },
            [](const event::SignedIn& signed_in) {
              return events::account_signed_in(signed_in.intent, signed_in.duration_ms);
            },
            [](const event::Failed& failed) {
              return events::account_sign_in_failed(failed.intent, failed.error);
            },
            [](const event::Cancelled& cancelled) {
              return events::account_sign_in_cancelled(cancelled.intent, cancelled.reason);
            },
            [](const event::Changed&) { return events::account_changed(); },
        },
        event));
  }
};

// Each change of the signed-in identity begins a new analytics epoch.
void observe_auth(App& app, AuthStore& store) {
  // The pipeline is looked up at each change, so one added after the store is still found, and
  // without one the change passes quietly. The callback holds the app by reference, so the app
  // must outlive the store.
  store.set_telemetry_reset([&app](auto) {
    auto* pipeline = app.try_state<telemetry::Pipeline>();
    if (pipeline != nullptr && pipeline->standing.identity) pipeline->standing.identity->forget();
  });
}

Result<std::shared_ptr<AuthStore>, std::string> open_store(App& app, const Path& folder) {
  const bridge::BuildSettings& settings = app.settings();
  auto sessions = session::SessionStore::for_app(app.platform().keyring, settings.identifier,
                                                 settings.release_identifier);
  if (!sessions) return fail(std::string(session::message_of(sessions.error())));
  auto store = std::make_shared<AuthStore>(
      std::move(*sessions), std::make_unique<session::auth_state::FileState>(folder));
  // Hooked up before anyone else gets the store, so no change of identity can slip by unseen.
  observe_auth(app, *store);
  return store;
}

// Opened once when the account is in place, or closed when its making failed: the account's
// threads wait for it, so that those of a failed attempt never act, and end at once.
class StartSignal {
 public:
  void send(bool go) {
    const std::scoped_lock lock(mutex_);
    // The first answer stands: after send(true) a later send(false) changes nothing. A thread that
    // has begun to act can therefore not be called back through the signal.
    if (!go_) go_ = go;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an answer sent before the thread came to wait, as well as wake-ups
    // without cause.
    changed_.wait(lock, [&] { return go_.has_value(); });
    return *go_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Empty until the first send, which is what tells "not decided yet" from a refusal.
  std::optional<bool> go_;
};

// Runs `step` every `period` for the rest of the process, once `start` opens.
IoResult<void> drive(std::string_view name, std::chrono::milliseconds period,
                     const std::shared_ptr<StartSignal>& start,
                     std::move_only_function<void()> step) {
  return reported::spawn_detached(name, std::nullopt,
                                  [period, start, step = std::move(step)]() mutable {
                                    // A closed signal ends the thread before its first step, so
                                    // the account of a failed making is never driven.
                                    if (!start->wait()) return;
                                    for (;;) {
                                      step();
                                      // The pause starts when the step ends. With a period of 250
                                      // ms, a step that takes one second runs every 1.25 seconds,
                                      // and steps of one thread never overlap.
                                      std::this_thread::sleep_for(period);
                                    }
                                  });
}

// Stops at the first thread that cannot be started and leaves the earlier ones waiting. The caller
// must then close the signal, or they wait for ever.
IoResult<void> start_threads(App& app, const std::shared_ptr<Account>& account,
                             const std::shared_ptr<StartSignal>& start) {
  // Each job has its own thread, so a step that takes long does not stop the loops of the others.
  // The flag lives in the closure and so lasts from tick to tick.
  TRY(drive("account-timer", std::chrono::milliseconds(250), start,
            [&app, account, library_started = false]() mutable {
              account->tick(auth_callback::unix_now(app.clock()));
              // The last library opens only once the account lets the user in.
              if (!library_started && account->snapshot().shell_allowed) {
                // Never set back, so a user who signs out and in again does not start the library
                // a second time.
                library_started = true;
                library::startup(app);
              }
            }));
  TRY(drive("account-redemption", std::chrono::milliseconds(100), start,
            [&app, account] { account->redeem_next(auth_callback::unix_now(app.clock())); }));
  return drive("account-profile", std::chrono::seconds(1), start,
               [&app, account] { account->refresh_profile(auth_callback::unix_now(app.clock())); });
}

// A keyring that asks for nothing answers at once; one that asks the user to unlock it waits for
// them, and one whose service hangs never answers.
constexpr auto keyring_patience = std::chrono::seconds(5);

// The account, and the signal that starts its threads once it is kept.
struct Made {
  std::shared_ptr<Account> account;
  std::shared_ptr<StartSignal> start;
};

// Can take as long as the keyring does, so call it without the state lock. Each failure comes back
// as text, and the account is returned with its threads still waiting.
Result<Made, std::string> initialize(App& app) {
  if (!app.data_folder()) return fail(std::string("The application data folder is unavailable"));
  const Path& folder = *app.data_folder();
  // Missing when set_up_callbacks left early, as it does for a foreign flavour. Trying again then
  // fails in the same way.
  auto* callbacks = app.try_state<CallbackService>();
  if (callbacks == nullptr) return fail(std::string("Auth callbacks unavailable"));
  std::shared_ptr<AuthStore> store = TRY(open_store(app, folder));
  auto account = std::make_shared<Account>(
      folder / "account-profile.json", std::move(store), borrowed(*callbacks),
      auth_config::for_app(app.settings()).ok(), std::make_unique<HttpCloud>(),
      std::make_unique<SystemBrowser>(app.platform().desktop));
  // Comes before the threads, so that their first step meets a restored account, and before the
  // reporter, so that events of the restoring itself are not reported.
  account->restore(auth_callback::unix_now(app.clock()));
  account->set_events(std::make_unique<AccountReporter>());
  // Right after the restore this means that nobody is signed in, so the launch stops at the
  // sign-in and is left out of the startup measurements.
  if (!account->snapshot().shell_allowed) telemetry::performance::exclude_startup();
  auto start = std::make_shared<StartSignal>();
  if (!start_threads(app, account, start)) {
    // Some of the three threads may be waiting already. This wakes them to end, and a later retry
    // makes a new account with a new signal.
    start->send(false);
    return fail(std::string("The account's threads did not start"));
  }
  return Made{std::move(account), std::move(start)};
}

}  // namespace

Startup::Answer Startup::status() const {
  const std::scoped_lock lock(state_mutex_);
  if (state_.account) return {Status::ready, state_.account};
  // Before the first try neither flag is set, which reads as busy. During a retry `failed` is
  // still set from the last one, and `building` hides it, so readers see busy again and not the
  // old failure.
  return {state_.failed && !state_.building ? Status::failed : Status::busy, nullptr};
}

Startup::Answer Startup::retry(App& app) {
  // A second caller does not queue behind the first: it gets the default answer, busy with no
  // account.
  const std::unique_lock running(run_lock_, std::try_to_lock);
  if (!running) return {};
  {
    const std::scoped_lock lock(state_mutex_);
    // An account that is there is never made again, so a late retry cannot put a second set of
    // threads beside the first.
    if (state_.account) return {Status::ready, state_.account};
    state_.building = true;
  }
  building_since_.exchange(app.clock().now());
  // Clears the time on each way out. It is declared after the run lock and so runs before that is
  // released, which keeps it from wiping the start time of the next try.
  const ScopeExit built([&] { building_since_.exchange(std::nullopt); });
  // Made with the state let go: its readers are told `busy` meanwhile, however long the keyring
  // takes, and never wait for it.
  auto made = reported::catch_panic(std::nullopt, [&] { return initialize(app); });
  const std::scoped_lock lock(state_mutex_);
  state_.building = false;
  // The outer result is empty after a panic, the inner one holds an error. Both count as failed,
  // and the error's text goes no further.
  if (!made || !*made) {
    state_.failed = true;
    return {Status::failed, nullptr};
  }
  // The account is stored before the signal opens, so by the time a thread's first step can look
  // at the status, the account is on its way there under this lock.
  state_.account = std::move((*made)->account);
  (*made)->start->send(true);
  return {Status::ready, state_.account};
}

bool Startup::keyring_is_slow(const Clock& clock) const {
  const std::optional<Instant> since = building_since_.copy();
  // Measures the whole making and not the keyring alone. Exactly five seconds counts as slow, 4.9
  // does not, and with no making under way the answer is false.
  return since && clock.now() - *since >= keyring_patience;
}

}  // namespace vorlen::account::startup

namespace vorlen::account_ipc {
namespace {

using account::Action;
using account::Phase;
using account::Snapshot;
using account::startup::Startup;
using account::startup::Status;

// For phases that keep the user out: no shell and no profile. The disabled phase lets the user in
// and is therefore built by hand.
Snapshot phase_only(Phase phase) {
  return {phase, false, std::nullopt};
}

// Busy gets here from a retry that met another one under way, and is shown as loading. Ready
// always comes with an account, so the pointer needs no check.
Snapshot answer_of(const Startup::Answer& answer) {
  switch (answer.status) {
    case Status::busy: return phase_only(Phase::loading);
    case Status::failed: return phase_only(Phase::startup_failed);
    case Status::ready: break;
  }
  return answer.account->snapshot();
}

// The sign-in call-backs go to the service from now on, the early ones first.
void set_up_callbacks(App& app) {
  const bridge::Flavour flavour = app.settings().flavour();
  // Without the service initialize cannot succeed, so the account ends in startup_failed.
  if (flavour == bridge::Flavour::foreign || !app.data_folder()) return;
  auto& service = app.add_state<auth_callback::CallbackService>(
      std::make_unique<auth_callback::FileStore>(*app.data_folder(), app.clock()),
      flavour != bridge::Flavour::release, app.clock());
  // Hands over the call-backs that the inbox gathered before the service existed. The service is
  // app state, so the reference stays good for those that come later.
  app.state<deep_link_dispatch::CallbackInbox>().drain(
      [&service](const std::string& url) { return name_of(service.receive(url)); });
}

void retire_companion_after_sign_out(App& app, Action action, const Snapshot& snapshot,
                                     const std::optional<std::string>& previous_user) {
  // Only a sign-out that reached signed_out counts, and only if a user is known to tell the
  // listeners about.
  if (action != Action::sign_out || snapshot.phase != Phase::signed_out || !previous_user) return;
  // The listeners run on a thread of their own, so the answer to the sign-out does not wait for
  // them. The user is copied, as the reference ends with the call.
  if (!reported::spawn_detached("companion-sign-out", std::nullopt, [&app, user = *previous_user] {
        app.state<Startup>().on_signed_out.notify(user);
      })) {
    // Without the thread no listener is told, so the credential stays and is reported as not
    // removed.
    credential_removal_failed();
  }
}

// A command whose work panics answers the failed snapshot; the panic itself is reported.
template <class Body>
auto or_failed(Body body) {
  return reported::catch_panic(std::nullopt, std::move(body))
      .value_or(phase_only(Phase::startup_failed));
}

// While the account is made, the keyring's answer is what it waits for.
Snapshot while_busy(App& app) {
  // The making may end between the status and this look. The answer is then loading for once, and
  // the next snapshot shows the account.
  const bool is_slow = app.state<Startup>().keyring_is_slow(app.clock());
  return phase_only(is_slow ? Phase::keyring_not_answering : Phase::loading);
}

Snapshot snapshot_of(App& app) {
  const Startup::Answer answer = app.state<Startup>().status();
  return answer.status == Status::busy ? while_busy(app) : answer_of(answer);
}

Snapshot act(App& app, Action action) {
  auto& startup = app.state<Startup>();
  const Startup::Answer answer = startup.status();
  // An action sent during the making is dropped and not kept for later: a begin gets loading or
  // keyring_not_answering back and has to be sent again.
  if (answer.status == Status::busy) return while_busy(app);
  if (answer.status == Status::failed) {
    // The retry runs within this command, so its answer comes only when the making is over. Other
    // callers meanwhile see busy.
    return action == Action::retry_read ? answer_of(startup.retry(app))
                                        : phase_only(Phase::startup_failed);
  }
  // Works on the shared pointer from the answer with no lock of Startup held, so others can read
  // the status while this waits on the keyring.
  const Snapshot snapshot = answer.account->action(action, auth_callback::unix_now(app.clock()));
  if (action == Action::sign_out) {
    retire_companion_after_sign_out(app, action, snapshot,
                                    answer.account->store().previous_identity_user());
  }
  return snapshot;
}

Snapshot account_snapshot(App& app) {
  // Without a cloud there is nothing to sign in to, so the shell is open. This comes before any
  // look at Startup, whose making is never begun in that case.
  if (!has_cloud(app)) return {Phase::disabled, true, std::nullopt};
  return or_failed([&] { return snapshot_of(app); });
}

Snapshot account_action(App& app, Action action) {
  if (!has_cloud(app)) return {Phase::disabled, true, std::nullopt};
  return or_failed([&] { return act(app, action); });
}

bool account_copy_sign_in_link(App& app) {
  if (!has_cloud(app)) return false;
  return reported::catch_panic(std::nullopt,
                               [&] {
                                 const Startup::Answer answer = app.state<Startup>().status();
                                 // Only an account that is there can have a link. No account, a
                                 // failed copy and a panic all give false.
                                 if (answer.status != Status::ready) return false;
                                 return answer.account->copy_sign_in_link(
                                     auth_callback::unix_now(app.clock()),
                                     [&app](std::string_view url) {
                                       return app.platform().desktop->copy_text(url).has_value();
                                     });
                               })
      .value_or(false);
}

// The desktop asks no permission to handle the call-back's scheme, so these two offer nothing.
bool auth_handler_offer() {
  return false;
}

bool auth_handler_answer(bool accepted) {
  (void)accepted;
  return false;
}

}  // namespace

bool has_cloud(const App& app) {
  return !app.settings().cloud_host.empty();
}

void credential_removal_failed() {
  constexpr telemetry::surfaces::ServiceScope credential(
      telemetry::ServiceKind::companion_credential);
  credential.failed(Failure::defect(ErrorCode::io));
}

void add_states(App& app) {
  app.add_state<Startup>();
}

void set_up(App& app) {
  if (!has_cloud(app)) return;
  // Without a pipeline there is no consent to update, and the boundary counts as passed.
  session::auth_state::install_identity_boundary([&app] {
    auto* pipeline = app.try_state<telemetry::Pipeline>();
    return pipeline == nullptr || pipeline->consent.identity_changed();
  });
  // Must come before the thread below, whose making looks up the call-back service and fails
  // without it.
  set_up_callbacks(app);
  // Refuses while the account is being made and after it failed, as both come without an account.
  // It reads only the status, so a library command never waits for the making.
  app.state<library::LibraryState>().set_sign_in_gate([&app] {
    const Startup::Answer answer = app.state<Startup>().status();
    return answer.account && answer.account->shell_allowed();
  });
  if (!reported::spawn_detached("account-setup", std::nullopt,
                                [&app] { (void)app.state<Startup>().retry(app); })) {
    log_line("the account could not be started");
  }
}

// The quoted names are the keys under which a call passes its arguments, as in {"accepted":true},
// so they must match what callers send.
void add_commands(bridge::CommandTable& table) {
  COMMAND(table, async, account_snapshot);
  COMMAND(table, async, account_action, "action");
  COMMAND(table, async, account_copy_sign_in_link);
  COMMAND(table, async, auth_handler_offer);
  COMMAND(table, async, auth_handler_answer, "accepted");
}

}  // namespace vorlen::account_ipc
