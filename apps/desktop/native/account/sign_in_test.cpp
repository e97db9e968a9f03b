#include <gmock/gmock.h>

#include <thread>

#include "testing/driver.h"
#include "testing/keyring_session.h"
#include "testing/stand_in_cloud.h"
#include "testing/temp_dir.h"

namespace vorlen::account {
namespace {

using testing::Driver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StandInCloud;

json::Value snapshot(Driver& app) {
  return app.ok("account_snapshot");
}

// The snapshot once its phase is `phase`; throws if it never comes.
json::Value await_phase(Driver& app, std::string_view phase) {
  // Two hundred looks 50 ms apart give a phase at least ten seconds to come. A phase that comes
  // and goes between two looks is missed, so wait only for phases that last.
  for (int i = 0; i < 200; ++i) {
    const json::Value now = snapshot(app);
    if (now["phase"] == phase) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The message takes a fresh snapshot, so it names the phase at the time of the failure rather
  // than the one last compared.
  throw std::runtime_error("the account never reached " + std::string(phase) + ", but is " +
                           json::to_text(snapshot(app)));
}

// Long enough for the account's threads to have acted on a call-back.
void settle() {
  // The redemption thread steps every 100 ms and the timer every 250 ms, so 600 ms leaves room for
  // about six rounds of the one and two of the other.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

json::Value act(Driver& app, std::string_view action) {
  return app.ok("account_action", json::Object{{"action", action}});
}

std::string opened_link(Driver& app) {
  // Links to open and texts to copy arrive as the same "desktop" event, so the action has to tell
  // them apart.
  const json::Value opened = app.next_event(
      "desktop", [](const json::Value& payload) { return payload["action"] == "open_url"; });
  return *opened["target"].as_string();
}

std::vector<std::string> keyring_items(Driver& app) {
  // The inner check is for the driver's reply, the outer one for its decoding into a list of
  // strings.
  return testing::must(json::from_value<std::vector<std::string>>(
      testing::must(app.await(app.send({{"keyring_items", nullptr}})))));
}

// Whether any file below `home` holds one of `secrets`.
bool leaks(const testing::TempDir& home, const std::vector<std::string>& secrets) {
  // Looks for each secret as plain text anywhere in a file. A token stored in another encoding
  // would not be found, and an empty list of secrets gives false.
  for (const std::string& file : home.files()) {
    const std::string contents = home.read(file);
    for (const std::string& secret : secrets)
      if (contents.contains(secret)) return true;
  }
  return false;
}

// The cloud and the home belong to the test rather than to a launch, so sessions and files carry
// over from one driver to the next. The drivers are locals of the test body and are gone before
// the cloud whose server they point to.
class SignIn : public ::testing::Test {
 protected:
  Driver launch() {
    return Driver(home.path(), {.settings = StandInCloud::settings(), .server = &cloud.server()});
  }
  // With the keyring of the session bus that the test runs in.
  Driver launch_with_keyring() {
    // getenv gives null for an unset variable, and a std::string must not be made from null.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return Driver(home.path(),
                  {.settings = StandInCloud::settings(),
                   .environment = {"DBUS_SESSION_BUS_ADDRESS=" + std::string(bus ? bus : "")},
                   .server = &cloud.server(),
                   .arguments = {"--keyring", "native"}});
  }

  testing::TempDir home;
  StandInCloud cloud;
};

// With no cloud host in the settings the commands answer by themselves: the phase is disabled, yet
// the shell is allowed, the reverse of the other phases without a signed-in user.
TEST(SignInDisabled, WithoutACloudTheAccountLetsTheUserInAndTouchesNothing) {
  const testing::TempDir home;
  Driver app(home.path());
  EXPECT_EQ(snapshot(app),
            testing::parse_json(R"({"phase":"disabled","shell_allowed":true,"profile":null})"));
  EXPECT_EQ(act(app, "begin")["phase"], "disabled");
  EXPECT_EQ(app.ok("account_copy_sign_in_link"), false);
  EXPECT_THAT(keyring_items(app), IsEmpty());
  EXPECT_FALSE(home.exists(Driver::data_folder(home.path()) / "auth-state.json"));
}

TEST_F(SignIn, CompletesThroughASecondLaunchAndRefusesForgedOrReplayedCallBacks) {
  Driver app = launch();
  EXPECT_EQ(await_phase(app, "first_run")["shell_allowed"], false);
  EXPECT_EQ(act(app, "begin")["phase"], "waiting");
  const std::string link = opened_link(app);
  const std::string callback = cloud.approve(link, StandInCloud::ada());

  std::string forged = callback;
  // Only the first four characters of the state change, so the rest of the call-back, its code
  // included, is the genuine one and a refusal can only come from the state.
  forged.replace(forged.find("state=") + 6, 4, "0000");
  app.launch_with(forged);
  settle();
  EXPECT_EQ(cloud.exchanges(), 0U) << "a call-back with a state of no attempt is refused";
  EXPECT_EQ(snapshot(app)["phase"], "waiting");

  // The genuine call-back still completes, which shows that the forged one did not use up the
  // attempt.
  app.launch_with(callback);
  const json::Value signed_in = await_phase(app, "signed_in");
  EXPECT_EQ(signed_in["shell_allowed"], true);
  EXPECT_EQ(signed_in["profile"],
            testing::parse_json(R"({"name":"Ada Lovelace","email":"ada@example.com"})"));
  EXPECT_THAT(keyring_items(app), ElementsAre("app.vorlen.desktop-v2/session-1"));

  // The same call-back once more, now that its attempt is finished: the count must stay at the one
  // exchange made above.
  app.launch_with(callback);
  settle();
  EXPECT_EQ(cloud.exchanges(), 1U) << "a replayed call-back is not exchanged again";
  EXPECT_EQ(snapshot(app)["phase"], "signed_in");
  EXPECT_FALSE(leaks(home, cloud.issued_tokens()));

  // Nothing pauses between this answer and the look at the cloud, so the session has to be revoked
  // by the time the action answers.
  EXPECT_EQ(act(app, "sign_out"),
            testing::parse_json(R"({"phase":"signed_out","shell_allowed":false,"profile":null})"));
  EXPECT_EQ(cloud.live_sessions(), 0U) << "the session is revoked";
  EXPECT_THAT(keyring_items(app), IsEmpty());
}

// The cloud approves before the cancel, so the call-back is genuine and only the cancelled attempt
// stands against it.
TEST_F(SignIn, ACancelledAttemptCannotComplete) {
  Driver app = launch();
  await_phase(app, "first_run");
  act(app, "begin");
  const std::string callback = cloud.approve(opened_link(app), StandInCloud::ada());
  EXPECT_EQ(act(app, "cancel")["phase"], "first_run");
  app.launch_with(callback);
  settle();
  EXPECT_EQ(cloud.exchanges(), 0U);
  EXPECT_EQ(app.ok("account_copy_sign_in_link"), false);

  // A second attempt after the cancelled one has a live link again, so the copy that was just
  // refused now succeeds.
  act(app, "begin");
  const std::string opened = opened_link(app);
  EXPECT_EQ(app.ok("account_copy_sign_in_link"), true);
  const json::Value copied = app.next_event(
      "desktop", [](const json::Value& payload) { return payload["action"] == "copy_text"; });
  EXPECT_EQ(copied["target"], opened) << "the link copied is the one opened";
}

// The native side of a fresh sign-in over a saved one that cannot be read: it begins above the
// floor and keeps the file aside. The page's offer of it is held by the gate's and the notice's
// own tests.
TEST_F(SignIn, ASavedSignInThatCannotBeReadIsLeftBehindByAFreshOne) {
  // The first text is not JSON at all. The second is well-formed JSON that the store must refuse
  // all the same.
  const std::string cases[] = {
      "{damaged",
      R"({"schema":2,"auth_generation":4,"active":null,"staged":null,"pending_delete":[],)"
      R"("live_attempt":null,"ended":null})"};
  for (const std::string& unreadable : cases) {
    SCOPED_TRACE(unreadable);
    // Each case has its own home, so a file kept aside by the first cannot pass for that of the
    // second.
    const testing::TempDir fresh_home;
    // The floor outlives the state file, which cannot vouch for it once it is unreadable.
    const Path data = Driver::data_folder(fresh_home.path()).lexically_relative(fresh_home.path());
    fresh_home.write(data / "auth-generation.json",
                     std::string_view(R"({"schema":1,"auth_generation":4})"));
    fresh_home.write(data / "auth-state.json", unreadable);
    Driver app(fresh_home.path(),
               {.settings = StandInCloud::settings(), .server = &cloud.server()});
    EXPECT_EQ(await_phase(app, "store_failed")["shell_allowed"], false);
    // In store_failed the account exists and handles retry_read itself, unlike in startup_failed,
    // where the action makes the account anew.
    EXPECT_EQ(act(app, "retry_read")["phase"], "store_failed") << "reading again cannot help";

    EXPECT_EQ(act(app, "begin")["phase"], "waiting");
    app.launch_with(cloud.approve(opened_link(app), StandInCloud::ada()));
    EXPECT_EQ(await_phase(app, "signed_in")["shell_allowed"], true);
    bool kept = false;
    // The name alone is not enough: the content must equal the unreadable text exactly, so an
    // empty or rewritten copy fails the test.
    for (const std::string& file : fresh_home.files()) {
      kept =
          kept || (file.contains("auth-state.recovered-") && fresh_home.read(file) == unreadable);
    }
    EXPECT_TRUE(kept) << "the unreadable file is kept aside";
    // The recorded generation is 4 and the new slot is 6, whereas a first sign-in in an empty home
    // gets slot 1.
    EXPECT_THAT(keyring_items(app), ElementsAre("app.vorlen.desktop-v2/session-6"))
        << "no slot below the floor is used again";
  }
}

TEST_F(SignIn, AKeyringThatRefusesLeavesTheUserSignedOut) {
  Driver app = launch();
  await_phase(app, "first_run");
  act(app, "begin");
  const std::string callback = cloud.approve(opened_link(app), StandInCloud::ada());
  // Set only after first_run, so the launch itself meets a working keyring and the refusal falls
  // on the new session.
  testing::must(app.await(app.send({{"keyring_fails", "locked"}})));
  app.launch_with(callback);
  await_phase(app, "store_failed");
  EXPECT_EQ(snapshot(app)["shell_allowed"], false);
  settle();  // The revocation follows the phase.
  EXPECT_EQ(cloud.live_sessions(), 0U) << "a token that could not be kept is revoked";
}

// A keyring service that does not answer is named after a while, and nothing waits for it: the
// library's gate answers meanwhile, and the launch goes on once the keyring answers.
TEST_F(SignIn, ALaunchSaysWhenTheKeyringDoesNotAnswer) {
  Driver app(home.path(), {.settings = StandInCloud::settings(),
                           .server = &cloud.server(),
                           .arguments = {"--keyring", "held"}});
  // The phase is due once the making has taken five seconds, within the ten that await_phase
  // allows.
  await_phase(app, "keyring_not_answering");
  // No account is there yet, and the gate takes that as a no instead of waiting for one.
  EXPECT_EQ(app.error("library_default_folder")["code"], "not_allowed");
  testing::must(app.await(app.send({{"keyring_held", false}})));
  await_phase(app, "first_run");
}

// Long after the launch, the account waits on the keyring, here to sign out: every library command
// asks the gate first, and it answers meanwhile, by the account as it was, as does a look at the
// account.
TEST_F(SignIn, TheLibrarysGateAnswersWhileTheAccountWaitsOnTheKeyring) {
  Driver app = launch();
  await_phase(app, "first_run");
  act(app, "begin");
  app.launch_with(cloud.approve(opened_link(app), StandInCloud::ada()));
  await_phase(app, "signed_in");
  testing::must(app.await(app.send({{"keyring_held", true}})));
  // Sent without waiting for its answer, which cannot come while the keyring is held.
  const std::uint64_t signing_out =
      app.send({{"invoke", "account_action"}, {"args", json::Object{{"action", "sign_out"}}}});
  // The looks below prove something only if the sign-out is already at the keyring when they are
  // sent.
  testing::must(app.await(app.send({{"keyring_reached", 10}})));

  const std::uint64_t gated = app.send({{"invoke", "library_default_folder"}});
  const std::uint64_t looked = app.send({{"invoke", "account_snapshot"}});
  // Gives both answers about five seconds. Awaiting them directly would hang the test if either
  // did wait for the keyring, as it is let go only afterwards.
  for (int look = 0; look < 100 && !(app.has_answered(gated) && app.has_answered(looked)); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)keyring_items(app);  // Reads what has come in meanwhile.
  }
  EXPECT_TRUE(app.has_answered(gated)) << "the gate waited for the keyring";
  EXPECT_TRUE(app.has_answered(looked)) << "the look at the account waited for the keyring";
  testing::must(app.await(app.send({{"keyring_held", false}})));
  EXPECT_TRUE(app.await(gated)) << "it let the user in, who was still signed in";
  const Driver::Answer seen = app.await(looked);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["phase"], "signed_in");
  EXPECT_TRUE(app.await(signing_out));
  // The same command is refused once the sign-out is through, so the gate follows the account and
  // keeps no old answer.
  EXPECT_EQ(app.error("library_default_folder")["code"], "not_allowed");
}

TEST_F(SignIn, SurvivesARestartInTheDesktopsKeyringAndSignsOut) {
  // Outside a keyring session the test only runs itself again inside one, chosen by this filter,
  // and passes over the body below. Renaming the test means changing the filter too.
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("SignIn.SurvivesARestart*");
  }
  {
    // The block ends this driver before the next one starts, so the second launch has only the
    // files and the keyring to restore from.
    Driver app = launch_with_keyring();
    await_phase(app, "first_run");
    act(app, "begin");
    app.launch_with(cloud.approve(opened_link(app), StandInCloud::grace()));
    await_phase(app, "signed_in");
  }
  {
    Driver app = launch_with_keyring();
    const json::Value restored = await_phase(app, "signed_in");
    EXPECT_EQ(restored["profile"]["email"], "grace@example.com");
    EXPECT_FALSE(leaks(home, cloud.issued_tokens()));
    EXPECT_EQ(act(app, "sign_out")["phase"], "signed_out");
    EXPECT_EQ(cloud.live_sessions(), 0U);
  }
  Driver app = launch_with_keyring();
  // The phase is signed_out and not first_run: the sign-out itself is remembered over a restart.
  EXPECT_EQ(await_phase(app, "signed_out")["profile"], json::Value());
}

TEST_F(SignIn, TheLastLibraryReopensOnlyOnceTheAccountLetsTheUserIn) {
  {
    Driver app = launch();
    await_phase(app, "first_run");
    // The gate refuses library commands before the sign-in, so the library can only be made
    // further down.
    EXPECT_EQ(app.error("library_create", R"({"name":"Trip"})")["code"], "not_allowed");
    act(app, "begin");
    app.launch_with(cloud.approve(opened_link(app), StandInCloud::ada()));
    await_phase(app, "signed_in");
    home.dir("Pictures");
    app.pick(home / "Pictures");
    app.ok("library_choose_folder");
    EXPECT_EQ(app.ok("library_create", R"({"name":"Trip"})")["kind"], "ready");
  }
  // The driver's keyring leaves with it, so this launch starts signed out.
  Driver app = launch();
  await_phase(app, "first_run");
  // The timer thread opens the last library, so a few of its rounds must pass before "loading"
  // shows that it holds back.
  settle();
  EXPECT_EQ(app.ok("library_status")["kind"], "loading");
  act(app, "begin");
  app.launch_with(cloud.approve(opened_link(app), StandInCloud::ada()));
  await_phase(app, "signed_in");
  // Opening the library takes its own time after the sign-in. A hundred pauses of 600 ms allow it
  // a minute.
  for (int i = 0; i < 100 && app.ok("library_status")["kind"] != "ready"; ++i) settle();
  EXPECT_EQ(app.ok("library_status")["kind"], "ready");
}

TEST(SignInStartup, AnUnknownIdentifierHasNoAccountAndSaysSoEveryTime) {
  const testing::TempDir home;
  json::Object settings = StandInCloud::settings();
  // The cloud's settings stay, so the account is not disabled: it is wanted but cannot be made.
  settings.emplace_back("identifier", "app.somebody.else");
  Driver app(home.path(), {.settings = settings});
  EXPECT_EQ(await_phase(app, "startup_failed")["shell_allowed"], false);
  // Begin is answered from the failed state without another try, while retry_read below runs the
  // making again and fails again.
  EXPECT_EQ(act(app, "begin")["phase"], "startup_failed");
  EXPECT_EQ(act(app, "retry_read")["phase"], "startup_failed");
  EXPECT_EQ(app.ok("account_copy_sign_in_link"), false);
  EXPECT_EQ(app.ok("auth_handler_answer", R"({"accepted":true})"), false);
}

}  // namespace
}  // namespace vorlen::account
