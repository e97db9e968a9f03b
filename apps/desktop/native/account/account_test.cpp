/*
 * Drives a real Account, with its real stores over a temporary folder and an in-memory keyring,
 * against a scripted cloud and browser. A test sets the script, moves the fake clock, performs
 * actions and then compares the phase, the events and the revoked tokens. Building the account
 * again over the same folder and keyring stands for a restart. The last test holds a change in the
 * middle of a write or removal and checks that a look is still answered.
 */
#include "native/account/account.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "base/civil_time.h"
#include "files/interceptor.h"
#include "native/account/callback/file_store.h"
#include "testing/fake_clock.h"
#include "testing/held_keyring.h"
#include "testing/memory_keyring.h"
#include "testing/temp_dir.h"

namespace vorlen::account {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const auth_config::AuthConfig config{.api_base = "https://api.test",
                                     .web_callback = "https://www.test/auth/callback",
                                     .client_id = "ClientIdOf16Char",
                                     .sign_in_page = "https://accounts.test/sign-in"};

// What the fakes answer and what they were asked, shared by reference between the test and each
// account it builds. The records therefore run on across a restart.
struct Scripted {
  bool online = true;
  std::vector<std::string> revoked;
  std::vector<std::string> opened;
  std::vector<std::string> events;
  std::string user = "ada";
  std::uint64_t lifetime = 3600;
  std::optional<Failure> redeem_failure;
  std::optional<ReadFailure> profile_failure;
  // Counts failed exchanges too, so after one failure the next token is `token-2`.
  int redeemed = 0;
};

class FakeCloud final : public Cloud {
 public:
  FakeCloud(Scripted& script, const testing::FakeClock& clock) : script_(script), clock_(clock) {}

  Result<TokenResponse, Failure> redeem(const auth_config::AuthConfig&,
                                        const auth_callback::CompletedSignIn&) override {
    ++script_.redeemed;
    if (script_.redeem_failure) return fail(*script_.redeem_failure);
    TokenResponse token;
    token.token = "token-" + std::to_string(script_.redeemed);
    // The formatter takes milliseconds, hence the factor of 1000 on a sum in seconds.
    token.expires_at = format_rfc3339(
        (clock_.unix_seconds() + static_cast<std::int64_t>(script_.lifetime)) * 1000);
    token.session_id = "s";
    // The name and email differ from those `profile` answers below, so a test can tell a sign-in's
    // profile from a refreshed one.
    token.user = {script_.user, script_.user + "@example.com", "Ada L", std::nullopt};
    return token;
  }
  void revoke(const auth_config::AuthConfig&, std::string_view token) override {
    script_.revoked.emplace_back(token);
  }
  bool online(const auth_config::AuthConfig&) override { return script_.online; }
  Result<MeResponse, ReadFailure> profile(const auth_config::AuthConfig&,
                                          std::string_view) override {
    if (script_.profile_failure) return fail(*script_.profile_failure);
    return MeResponse{{script_.user, script_.user + "@new.example.com", "Ada", std::nullopt}};
  }

 private:
  Scripted& script_;
  const testing::FakeClock& clock_;
};

class FakeBrowser final : public Browser {
 public:
  explicit FakeBrowser(Scripted& script) : script_(script) {}
  bool open(const std::string& url) override {
    script_.opened.push_back(url);
    return true;
  }

 private:
  Scripted& script_;
};

class Recorder final : public AccountEvents {
 public:
  explicit Recorder(Scripted& script) : script_(script) {}
  void emit(const AccountEvent& event) override {
    // Indexed by the event's position in the variant, so the names must keep the order of its
    // alternatives.
    static constexpr const char* names[] = {"started", "signed_in", "failed", "cancelled",
                                            "changed"};
    std::string name = names[event.index()];
    if (const auto* failed = std::get_if<event::Failed>(&event))
      name += std::string(":") + std::string(name_of(failed->error));
    if (const auto* cancelled = std::get_if<event::Cancelled>(&event))
      name += std::string(":") + std::string(name_of(cancelled->reason));
    script_.events.push_back(name);
  }

 private:
  Scripted& script_;
};

class AccountTest : public ::testing::Test {
 protected:
  AccountTest() { account = make(config); }

  // An account over the same saved state, as after a restart, asking `over` for the keyring.
  std::unique_ptr<Account> make(std::optional<auth_config::AuthConfig> with,
                                std::shared_ptr<platform::Keyring> over = nullptr) {
    // Without a keyring of its own, the account uses the fixture's, which keeps its contents from
    // one account to the next.
    if (!over) over = keyring;
    auto store = std::make_shared<session::auth_state::AuthStore>(
        *session::SessionStore::for_app(over, "app.test", "app.test"),
        std::make_unique<session::auth_state::FileState>(folder.path()));
    // Replaces the fixture's service as well, so `call_back` reaches the account built last. It
    // reads the same folder, which is how a pending attempt outlives a restart.
    callbacks = std::make_shared<auth_callback::CallbackService>(
        std::make_unique<auth_callback::FileStore>(folder.path(), clock), false, clock);
    auto made = std::make_unique<Account>(
        folder / "account-profile.json", store, callbacks, std::move(with),
        std::make_unique<FakeCloud>(script, clock), std::make_unique<FakeBrowser>(script));
    // Set before `restore`, so that nothing the restore might report goes to the placeholder.
    made->set_events(std::make_unique<Recorder>(script));
    made->restore(now());
    return made;
  }

  std::uint64_t now() const { return auth_callback::unix_now(clock); }
  Phase act(Action action) { return account->action(action, now()).phase; }
  Phase phase() const { return account->snapshot().phase; }

  // Plays the browser: the call-back of the attempt that is live now.
  void call_back() {
    const auto pending = callbacks->pending();
    ASSERT_TRUE(pending);
    // Receiving the call-back only records the code. The exchange happens in `redeem_next`, called
    // here directly in place of a driver thread.
    ASSERT_EQ(callbacks->receive(pending->redirect + "?state=" + pending->state + "&code=c"),
              auth_callback::CallbackOutcome::consumed);
    account->redeem_next(now());
  }

  void sign_in() {
    ASSERT_EQ(act(Action::begin), Phase::waiting);
    call_back();
    ASSERT_EQ(phase(), Phase::signed_in);
  }

  // Runs `change` on a thread of its own, looks at the account once `waiting` says that the change
  // is held, and then lets it go. Answers the look, or nothing when the look waited for the change.
  std::optional<Snapshot> look_while(const std::function<bool()>& waiting,
                                     const std::function<void()>& let_go,
                                     const std::function<void()>& change) {
    std::thread changing(change);
    // Polls for at most 1000 times 10 milliseconds, about ten seconds, so a change that is never
    // held fails the test instead of hanging it.
    for (int tries = 0; tries < 1000 && !waiting(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!waiting()) {
      ADD_FAILURE() << "the change was never held";
      let_go();
      // The thread must be joined on this path too, because destroying a joinable `std::thread`
      // ends the program.
      changing.join();
      return std::nullopt;
    }
    // Runs on another thread so that a look stuck behind the change shows up as a two-second
    // timeout.
    std::future<Snapshot> look =
        std::async(std::launch::async, [&] { return account->snapshot(); });
    const bool answered = look.wait_for(seconds(2)) == std::future_status::ready;
    // Lets go before joining and before any return: the change can't finish while held, and the
    // future from `std::async` waits for its task when destroyed.
    let_go();
    changing.join();
    if (!answered) return std::nullopt;
    return look.get();
  }

  // The account is declared last and so destroyed first, while the script and the clock that its
  // fakes refer to still exist.
  testing::TempDir folder;
  testing::FakeClock clock;
  std::shared_ptr<testing::MemoryKeyring> keyring = std::make_shared<testing::MemoryKeyring>();
  std::shared_ptr<auth_callback::CallbackService> callbacks;
  Scripted script;
  std::unique_ptr<Account> account;
};

TEST_F(AccountTest, SignsInAndKeepsTheShellThroughAnExpiry) {
  EXPECT_EQ(phase(), Phase::first_run);
  EXPECT_FALSE(account->snapshot().shell_allowed);
  sign_in();
  EXPECT_THAT(script.events, ElementsAre("started", "signed_in"));
  EXPECT_EQ(account->snapshot().profile, (Profile{"Ada L", "ada@example.com"}));
  EXPECT_TRUE(account->snapshot().shell_allowed);
  EXPECT_THAT(script.opened.front(),
              ::testing::StartsWith("https://accounts.test/sign-in?redirect_url="));

  // Leaves 61 of the 3600 seconds, one more than the margin, so the tick keeps the session. One
  // second later 60 are left and the next tick ends it.
  clock.advance(seconds(3600 - 61));
  account->tick(now());
  EXPECT_EQ(phase(), Phase::signed_in);
  clock.advance(seconds(1));
  account->tick(now());
  EXPECT_EQ(phase(), Phase::session_ended);
  EXPECT_TRUE(account->snapshot().shell_allowed) << "a session that ends in use keeps the shell";
  EXPECT_TRUE(account->snapshot().profile);
}

TEST_F(AccountTest, ARestartResumesAnAttemptOrTheSession) {
  ASSERT_EQ(act(Action::begin), Phase::waiting);
  account = make(config);
  EXPECT_EQ(phase(), Phase::waiting) << "both stores name the same attempt";
  call_back();
  EXPECT_EQ(phase(), Phase::signed_in);

  account = make(config);
  EXPECT_EQ(phase(), Phase::signed_in);
  EXPECT_EQ(account->snapshot().profile, (Profile{"Ada L", "ada@example.com"}));

  // The session runs out with the cloud unreachable, so the launch opens the shell. The restart
  // after it finds the session already ended, reaches the cloud and closes the shell again.
  script.online = false;
  clock.advance(seconds(3600));
  account = make(config);
  EXPECT_EQ(phase(), Phase::offline_expired) << "work goes on offline";
  EXPECT_TRUE(account->snapshot().shell_allowed);
  script.online = true;
  account = make(config);
  EXPECT_EQ(phase(), Phase::first_run);
  EXPECT_FALSE(account->snapshot().shell_allowed);
}

TEST_F(AccountTest, WithoutConfigurationOrConnectionNothingStarts) {
  account = make(std::nullopt);
  EXPECT_EQ(act(Action::begin), Phase::development_not_configured);
  // The callback would answer true, so false shows that it was not reached: without a
  // configuration there is no link.
  EXPECT_FALSE(account->copy_sign_in_link(now(), [](std::string_view) { return true; }));
  account = make(config);
  // Taken offline only after the restore, so it is the probe made by `begin` that finds the cloud
  // out of reach.
  script.online = false;
  EXPECT_EQ(act(Action::begin), Phase::first_offline);
  EXPECT_THAT(script.opened, IsEmpty());
}

TEST_F(AccountTest, EachAttemptHasOneOutcome) {
  act(Action::begin);
  const std::string first = callbacks->pending()->state;
  act(Action::begin);
  EXPECT_NE(callbacks->pending()->state, first);
  // At 29 seconds the focus changes nothing and at 30 it does. The further 570 bring the attempt
  // to 600 seconds, where the tick times it out.
  clock.advance(seconds(29));
  EXPECT_EQ(act(Action::focus), Phase::waiting);
  clock.advance(seconds(1));
  EXPECT_EQ(act(Action::focus), Phase::not_finished);
  clock.advance(seconds(570));
  account->tick(now());
  EXPECT_EQ(phase(), Phase::timed_out);
  // The timed-out attempt is no longer live, so this cancel adds no event to the list below.
  act(Action::cancel);
  EXPECT_THAT(script.events,
              ElementsAre("started", "cancelled:superseded", "started", "failed:timed_out"));
}

TEST_F(AccountTest, FailedExchangesAndUnusableTokensEndTheAttempt) {
  script.redeem_failure = Failure::invalid_code;
  act(Action::begin);
  call_back();
  EXPECT_EQ(phase(), Phase::invalid_code);

  script.redeem_failure.reset();
  // A lifetime of 60 seconds lies within the session margin, so the exchanged token is refused
  // instead of saved, and the keyring stays empty.
  script.lifetime = 60;
  act(Action::begin);
  call_back();
  EXPECT_EQ(phase(), Phase::unexpected);
  EXPECT_THAT(script.revoked, ElementsAre("token-2")) << "a token given up is revoked";
  EXPECT_THAT(keyring->names(), IsEmpty());
}

TEST_F(AccountTest, SigningIntoAnotherAccountAsks) {
  sign_in();
  // The first session ends but its user stays known, so the next attempt is a `reauth`, and
  // signing in as someone else leads to `mismatch`.
  clock.advance(seconds(3600));
  account->tick(now());
  script.user = "grace";
  act(Action::begin);
  call_back();
  EXPECT_EQ(phase(), Phase::mismatch);
  // Refusing the other account revokes its token and returns to the ended session, since the shell
  // was still open.
  EXPECT_EQ(act(Action::cancel), Phase::session_ended);
  EXPECT_THAT(script.revoked, ElementsAre("token-2"));

  act(Action::begin);
  call_back();
  EXPECT_EQ(act(Action::use_account), Phase::signed_in);
  EXPECT_EQ(account->snapshot().profile->email, "grace@example.com");
  // The change of user is announced before the sign-in, so `signed_in` comes last.
  EXPECT_EQ(script.events.back(), "signed_in");
  EXPECT_THAT(script.events, ::testing::Contains("changed"));
}

TEST_F(AccountTest, AProfileRefreshUpdatesOrEndsTheSession) {
  // Thirty days, so that the two waits of six hours below don't bring the session near its expiry.
  script.lifetime = 30 * 24 * 3600;
  sign_in();
  // Runs without moving the clock, because a fresh sign-in makes a refresh due at once.
  account->refresh_profile(now());
  EXPECT_EQ(account->snapshot().profile, (Profile{"Ada", "ada@new.example.com"}));
  EXPECT_THAT(folder.read("account-profile.json"), ::testing::HasSubstr("ada@new.example.com"));

  // A failure other than `unauthorized` leaves both the session and the last known profile in
  // place.
  script.profile_failure = ReadFailure::not_found;
  // Exactly one interval: a refresh is due again when the time is reached, not only when it has
  // passed.
  clock.advance(seconds(21600));
  account->refresh_profile(now());
  EXPECT_EQ(phase(), Phase::signed_in);
  EXPECT_EQ(account->snapshot().profile->email, "ada@new.example.com");

  script.profile_failure = ReadFailure::unauthorized;
  clock.advance(seconds(21600));
  account->refresh_profile(now());
  EXPECT_EQ(phase(), Phase::session_ended);
  EXPECT_THAT(keyring->names(), IsEmpty());
}

TEST_F(AccountTest, SigningOutRevokesAndForgets) {
  sign_in();
  EXPECT_EQ(act(Action::sign_out), Phase::signed_out);
  EXPECT_FALSE(account->snapshot().shell_allowed);
  EXPECT_FALSE(account->snapshot().profile);
  EXPECT_THAT(script.revoked, ElementsAre("token-1"));
  EXPECT_FALSE(folder.exists("account-profile.json"));
  // The ending's cause is saved, so a restart shows `signed_out` rather than `first_run`.
  account = make(config);
  EXPECT_EQ(phase(), Phase::signed_out);

  sign_in();
  // With this state file and removals that fail, the store can't record the sign-out. The shell
  // must then stay open, as the user is not signed out.
  folder.write("auth-generation.json", R"({"schema":2})");
  keyring->removals_fail = true;
  EXPECT_EQ(act(Action::sign_out), Phase::sign_out_failed);
  EXPECT_TRUE(account->snapshot().shell_allowed);
}

// A sign-in's commit waits for the keyring to take its session, a profile's refresh for the disk to
// take its write, and a sign-out for the keyring to remove the old session: a look at the account
// answers meanwhile, with the account as it was until the change is saved, and once each wait
// ends, the change is stored.
TEST_F(AccountTest, ALookAnswersWhileAChangeWaitsOnTheKeyringOrTheDisk) {
  using Holds = testing::HeldKeyring::Holds;
  // Builds the account again over a keyring that holds back one kind of call, with the fixture's
  // keyring beneath it, so what was saved earlier is still found.
  const auto held_keyring = [&](Holds holds) {
    auto held = std::make_shared<testing::HeldKeyring>(keyring, holds);
    account = make(config, held);
    return held;
  };
  const auto held_in = [&](const std::shared_ptr<testing::HeldKeyring>& held,
                           const std::function<void()>& change) {
    return look_while([&] { return held->waiting() > 0; }, [&] { held->let_go(); }, change);
  };

  script.lifetime = 30 * 24 * 3600;
  const auto writes = held_keyring(Holds::writes);
  ASSERT_EQ(act(Action::begin), Phase::waiting);
  // Repeats the steps of `call_back` up to the exchange, because `redeem_next` has to run on the
  // thread that gets held.
  const auto pending = callbacks->pending();
  ASSERT_TRUE(pending);
  ASSERT_EQ(callbacks->receive(pending->redirect + "?state=" + pending->state + "&code=c"),
            auth_callback::CallbackOutcome::consumed);
  std::optional<Snapshot> looked = held_in(writes, [&] { account->redeem_next(now()); });
  ASSERT_TRUE(looked) << "the look waited for the session's write";
  // The session is not yet written, so the look still gives what was shown when `redeem_next` let
  // go for its exchange.
  EXPECT_EQ(looked->phase, Phase::waiting);
  EXPECT_FALSE(looked->shell_allowed);
  EXPECT_EQ(phase(), Phase::signed_in);
  EXPECT_EQ(account->snapshot().profile, (Profile{"Ada L", "ada@example.com"}));
  EXPECT_THAT(keyring->names(), ::testing::Not(IsEmpty()));

  {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held = false;
    // Active only within this block. It stops the first rename onto the profile's name, the moment
    // the new file would take its place, and lets the other disk calls through.
    const files::Interceptor syncs([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == files::DiskOp::rename && !held && call.new_name == "account-profile.json") {
        held = true;
        released.wait();
      }
      return {};
    });
    looked = look_while([&] { return held.load(); }, [&] { release.set_value(); },
                        [&] { account->refresh_profile(now()); });
  }
  ASSERT_TRUE(looked) << "the look waited for the profile's write";
  EXPECT_EQ(looked->phase, Phase::signed_in);
  // The refreshed profile reaches looks only after its write, when the turn ends, so the earlier
  // one is still seen here.
  EXPECT_EQ(looked->profile, (Profile{"Ada L", "ada@example.com"}));
  EXPECT_EQ(account->snapshot().profile, (Profile{"Ada", "ada@new.example.com"}));
  EXPECT_THAT(folder.read("account-profile.json"), ::testing::HasSubstr("ada@new.example.com"));

  const auto removals = held_keyring(Holds::removals);
  ASSERT_EQ(phase(), Phase::signed_in);
  looked = held_in(removals, [&] { (void)act(Action::sign_out); });
  ASSERT_TRUE(looked) << "the look waited for the session's removal";
  // `sign_out` shows its result partway through its turn, so this look sees the new phase although
  // the change is still held.
  EXPECT_EQ(looked->phase, Phase::signed_out) << "the sign-out is saved before the removal";
  EXPECT_FALSE(looked->shell_allowed);
  EXPECT_FALSE(looked->profile);
  EXPECT_EQ(phase(), Phase::signed_out);
  EXPECT_FALSE(account->snapshot().shell_allowed);
  EXPECT_FALSE(folder.exists("account-profile.json"));
  EXPECT_THAT(keyring->names(), IsEmpty());
  // The whole test makes one exchange, so one token is revoked, and only by the sign-out.
  EXPECT_THAT(script.revoked, ElementsAre("token-1"));
}

}  // namespace
}  // namespace vorlen::account
