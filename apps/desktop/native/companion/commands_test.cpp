#include "native/companion/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/scope_exit.h"
#include "native/companion/auth/credential.h"
#include "testing/cloud_stand_in.h"
#include "testing/companion_fakes.h"
#include "testing/driven_catalog.h"
#include "testing/driver.h"
#include "testing/memory_keyring.h"
#include "testing/must.h"
#include "testing/stand_in_cloud.h"
#include "testing/temp_dir.h"

namespace vorlen::companion_ipc {
namespace {

using json::Object;
using json::Value;
using testing::CloudStandIn;
using testing::Driver;
using testing::TempDir;

// Whether the snapshot comes to say who is signed in; waits a while for it.
bool sign_in_known(Driver& app) {
  for (int look = 0; look < 200; ++look) {
    if (app.ok("companion_snapshot")["sign_in_known"] == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CompanionCommands, ShowNothingWithoutACloud) {
  TempDir home;
  {
    Driver app(home.path());
    EXPECT_EQ(app.ok("companion_request_visible"), false);
    EXPECT_EQ(app.ok("companion_snapshot"), testing::parse_json(R"({"configured":false,
        "signed_in":false,"sign_in_known":true,"connected":false,"consented":false,
        "pull_stopped":null,"sends_held":null})"));
    EXPECT_EQ(app.ok("companion_status", R"({"shootIds":["s"]})"), json::Array());
    EXPECT_EQ(app.ok("card_decisions_waiting"), json::Array());
    EXPECT_EQ(app.error("companion_cancel_connect"), "unavailable");
    EXPECT_EQ(app.error("companion_connect"), "unavailable");
    EXPECT_EQ(app.error("companion_consent")["code"], "unavailable");
    EXPECT_EQ(app.error("companion_start",
                        R"({"request":{"shootIds":["s"],"option":"previews"}})")["code"],
              "unavailable");
    EXPECT_EQ(app.error("card_decisions_clear", R"({"cardLabel":"EOS"})")["code"], "unavailable");
    EXPECT_EQ(app.ok("phone_placement_snapshot"), testing::parse_json(R"({"shoots":[]})"));
    for (const char* change : {"phone_placement_later", "phone_placement_keep_full_res"}) {
      EXPECT_EQ(app.error(change, R"({"shootIds":["s"]})")["code"], "unavailable") << change;
    }
    EXPECT_EQ(
        app.error("phone_placement_start", R"({"shootIds":["s"],"chooseFolder":true})")["code"],
        "unavailable");
  }
  // With a cloud but nobody signed in, once the account has been made.
  Driver app(home.path(), {.settings = CloudStandIn().settings()});
  EXPECT_TRUE(sign_in_known(app));
  EXPECT_EQ(app.ok("companion_request_visible"), true);
  EXPECT_EQ(app.ok("companion_snapshot")["configured"], true);
  EXPECT_EQ(app.ok("companion_snapshot")["signed_in"], false);
  EXPECT_EQ(app.error("companion_consent")["code"], "signed_out");
  EXPECT_EQ(app.error("card_decisions_waiting")["message"], "Sign in to see card decisions.");
  EXPECT_EQ(app.error("companion_stop", R"({"shootId":"s","confirmed":false})")["code"],
            "not_confirmed");
  app.ok("companion_cancel_connect");
  EXPECT_EQ(app.ok("phone_placement_snapshot"), testing::parse_json(R"({"shoots":[]})"));
  EXPECT_EQ(
      app.error("phone_placement_start", R"({"shootIds":["s"],"chooseFolder":false})")["code"],
      "signed_out");
}

// While the account is still being made at a launch, the keyring not having answered, nobody is
// taken for signed out: phone sync says that the sign-in is being read, and says who is signed in
// once the keyring answers. Meanwhile no library is open, so none has its shoots' marks cleared.
TEST(CompanionCommands, SayTheSignInIsBeingReadWhileTheKeyringHasNotAnsweredAtALaunch) {
  TempDir home;
  Driver app(home.path(),
             {.settings = CloudStandIn().settings(), .arguments = {"--keyring", "held"}});
  testing::must(app.await(app.send({{"keyring_reached", 10}})));
  const Value snapshot = app.ok("companion_snapshot");
  EXPECT_EQ(snapshot["signed_in"], false);
  EXPECT_EQ(snapshot["sign_in_known"], false);
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"card_decisions_waiting", "{}"},
           {"companion_consent", "{}"},
           {"card_decisions_clear", R"({"cardLabel":"EOS"})"}}) {
    const Value refused = app.error(command, args);
    EXPECT_EQ(refused["code"], "sign_in_unknown") << command;
    EXPECT_EQ(refused["message"], "Reading your sign-in…") << command;
  }
  EXPECT_EQ(app.ok("phone_placement_snapshot"), testing::parse_json(R"({"shoots":[]})"));
  EXPECT_EQ(app.error("library_default_folder")["code"], "not_allowed");

  testing::must(app.await(app.send({{"keyring_held", false}})));
  EXPECT_TRUE(sign_in_known(app));
  EXPECT_EQ(app.ok("companion_snapshot")["signed_in"], false);
  EXPECT_EQ(app.error("card_decisions_waiting")["code"], "signed_out");
}

// A look at the account's deletion asks the cloud, which may be slow to answer: shutting phone sync
// down, as a quit does, ends it at once, and it says that the cloud could not be reached.
TEST(CompanionCommands, ShuttingDownEndsALookAtTheAccountsDeletion) {
  CloudStandIn cloud;
  std::promise<void> answer;
  const std::shared_future<void> answered = answer.get_future().share();
  const auto asks_deletion = [](const testing::LoopbackServer::Request& request) {
    return request.path.ends_with("/account/deletion");
  };
  testing::LoopbackServer server(
      [&, handler = cloud.handler()](const testing::LoopbackServer::Request& request) {
        if (asks_deletion(request)) answered.wait();
        return handler(request);
      });
  net::route_to_loopback(server.port(), server.authority());
  const auto keyring = std::make_shared<testing::MemoryKeyring>();
  App app(App::Config{.settings = testing::must(bridge::BuildSettings::load(cloud.settings())),
                      .platform = {.keyring = keyring}});
  add_states(app);
  app.state<CompanionState>().set_identity(std::make_shared<testing::FakeIdentity>(
      companion_auth::SignedIn{7, "user-1", 4'000'000'000}));
  const companion_auth::Credential credential{1, "user-1",
                                              Secret(ByteView(cloud.access_token("user-1"))),
                                              4'000'000'000, Secret(ByteView("r"))};
  testing::must(companion_auth::write({keyring, app.settings().release_identifier + ".companion"},
                                      "user-1", credential));
  bridge::CommandTable table;
  add_commands(table);
  const bridge::Command& command = *table.find("companion_account_deletion");

  std::future<bridge::Answer> looked = std::async(
      std::launch::async, [&] { return command.run(command, app, Object{{"action", "status"}}); });
  (void)server.await(asks_deletion);
  app.state<CompanionState>().stop_worker(std::chrono::milliseconds(0));
  const bool ended = looked.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  answer.set_value();
  ASSERT_TRUE(ended) << "the look waited for the cloud after phone sync shut down";
  const bridge::Answer seen = looked.get();
  ASSERT_FALSE(seen);
  EXPECT_EQ(seen.error()["error"]["message"], "The cloud could not be reached.");
}

// A library of three photos in one shoot, signed in at the account's stand-in, whose owner has
// agreed to send shoots to the phone.
struct PhoneSyncBesideCulling : ::testing::Test, testing::DrivenCatalog {
  testing::StandInCloud account;
  CloudStandIn phone{"user-ada",
                     {testing::StandInCloud::sign_in_host, testing::StandInCloud::cloud_host,
                      testing::StandInCloud::client_id}};
  std::vector<std::string> ids;
  std::string shoot;

  PhoneSyncBesideCulling() {
    account.fall_back_to(phone.handler());
    std::vector<std::int64_t> photos;
    for (int i = 1; i <= 3; ++i) {
      photos.push_back(add_photo({.path = "IMG_" + std::to_string(i) + ".JPG"}).id);
      ids.push_back(std::to_string(photos.back()));
    }
    shoot = add_shoot("Harbour", photos).uid;
    launch_settled({.settings = testing::StandInCloud::settings(), .server = &account.server()},
                   [this](Driver& app) { sign_in(app); });
    app->ok("companion_consent");
  }

  void sign_in(Driver& app) {
    await_phase(app, "first_run");
    app.ok("account_action", Object{{"action", "begin"}});
    const Value opened = app.next_event(
        "desktop", [](const Value& payload) { return payload["action"] == "open_url"; });
    app.launch_with(account.approve(*opened["target"].as_string(), testing::StandInCloud::ada()));
    await_phase(app, "signed_in");
  }

  static void await_phase(Driver& app, std::string_view phase) {
    for (int i = 0; i < 200; ++i) {
      if (app.ok("account_snapshot")["phase"] == phase) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the account never reached " + std::string(phase));
  }

  std::uint64_t send(std::string_view command, Value args) {
    return app->send({{"invoke", command}, {"args", std::move(args)}});
  }

  // Connects this computer to the phone's cloud, as the user approving it in the browser does.
  void connect() {
    const std::uint64_t connecting = send("companion_connect", Object());
    const Value opened = app->next_event(
        "desktop", [](const Value& payload) { return payload["action"] == "open_url"; });
    const std::string callback = phone.authorize(*opened["target"].as_string());
    EXPECT_TRUE(CloudStandIn::visit_loopback(callback).starts_with("HTTP/1.1 200 OK"));
    testing::must(app->await(connecting));
  }
};

// The keyring asks the user to unlock it, and meanwhile the photographer culls on.
TEST_F(PhoneSyncBesideCulling, ItsChangesWaitForTheKeyringInTurnAndDecisionsDoNot) {
  const Value start =
      Object{{"request", Object{{"shootIds", json::Array{shoot}}, {"option", "previews"}}}};
  const Value more = Object{{"request", Object{{"shootId", shoot}, {"option", "full_res"}}}};
  testing::must(app->await(app->send({{"keyring_held", true}})));
  const std::uint64_t started = send("companion_start", start);
  const std::uint64_t changed = send("companion_change_option", more);
  testing::must(app->await(app->send({{"keyring_reached", 10}})));
  for (const char* cull : {"reject", "pick"}) {
    for (const std::string& id : ids) {
      request("catalog_set_cull", Object{{"image_ids", json::Array{id}}, {"cull", cull}});
    }
  }
  testing::must(app->await(app->send({{"keyring_held", false}})));

  // The change of option would be refused for a shoot that does not sync yet.
  testing::must(app->await(started));
  testing::must(app->await(changed));
  const Value status = app->ok("companion_status", Object{{"shootIds", json::Array{shoot}}});
  EXPECT_EQ(status[0]["option"], "full_res");
  EXPECT_EQ(one<std::int64_t>("SELECT COUNT(*) FROM images WHERE cull = 1"), 3);
}

// A keyring that asks again once it has answered the look before the turn: the call does not ask
// it in its turn, which would hold up the lane, and with it a switch of library.
TEST_F(PhoneSyncBesideCulling, ACallOfTheLaneAsksTheKeyringNothingInItsTurn) {
  (void)testing::create_library(temp / "next");
  app->pick(temp / "next");
  app->ok("library_choose_folder");
  testing::must(app->await(app->send({{"keyring_held", true}})));
  const std::uint64_t consented = send("companion_consent", Object());
  testing::must(app->await(app->send({{"keyring_reached", 10}})));
  testing::must(app->await(app->send({{"keyring_passed", true}})));
  const auto answered = [&](std::uint64_t call) {
    for (int tries = 0; tries < 250 && !app->has_answered(call); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      app->ok("companion_request_visible");  // Reads the answers that came meanwhile.
    }
    return app->has_answered(call);
  };
  EXPECT_TRUE(answered(consented)) << "the call asked the keyring again in its turn";
  const std::uint64_t opened = send("library_open", Object());
  EXPECT_TRUE(answered(opened)) << "the switch waited for the lane";
  testing::must(app->await(app->send({{"keyring_held", false}})));
  testing::must(app->await(consented));
  EXPECT_EQ(testing::must(app->await(opened))["kind"], "ready");
}

// Connecting stores its tokens in the keyring, which may wait for the user to unlock it: a Cancel
// meanwhile must not hold up the decisions behind it.
TEST_F(PhoneSyncBesideCulling, DecisionsLandWhileACancelWaitsOnTheKeyring) {
  const std::uint64_t connecting = send("companion_connect", Object());
  const Value opened = app->next_event(
      "desktop", [](const Value& payload) { return payload["action"] == "open_url"; });
  const std::string callback = phone.authorize(*opened["target"].as_string());
  // Its store step is its one write, which it makes holding the attempt.
  testing::must(app->await(app->send({{"keyring_held", "writes"}})));
  std::future<std::string> browser =
      std::async(std::launch::async, [&] { return CloudStandIn::visit_loopback(callback); });
  testing::must(app->await(app->send({{"keyring_reached", 10}})));
  app->ok("companion_cancel_connect");
  for (const std::string& id : ids) {
    request("catalog_set_cull", Object{{"image_ids", json::Array{id}}, {"cull", "pick"}});
  }
  testing::must(app->await(app->send({{"keyring_held", false}})));

  EXPECT_TRUE(browser.get().starts_with("HTTP/1.1 200 OK"));
  // The attempt had checked its flag before it took to the keyring, so the Cancel came too late.
  testing::must(app->await(connecting));
  EXPECT_EQ(one<std::int64_t>("SELECT COUNT(*) FROM images WHERE cull = 1"), 3);
}

// The agreement is to this library's shoots going to the phone: a switch while the keyring asks
// for it to be unlocked leaves the next library as it was.
TEST_F(PhoneSyncBesideCulling,
       AConsentWaitingForTheKeyringDuringASwitchIsNotGivenToTheNextLibrary) {
  (void)testing::create_library(temp / "next");
  app->pick(temp / "next");
  app->ok("library_choose_folder");
  const std::uint64_t opened = send("library_open", Object());
  testing::must(app->await(app->send({{"keyring_held", true}})));
  const std::uint64_t consented = send("companion_consent", Object());
  EXPECT_EQ(testing::must(app->await(opened))["kind"], "ready");
  testing::must(app->await(app->send({{"keyring_held", false}})));

  EXPECT_EQ(testing::must_fail(app->await(consented))["code"], "library_changed");
  EXPECT_EQ(app->ok("companion_snapshot")["consented"], false);
}

// A consent that waits for the keyring to be unlocked holds up neither a switch of library nor a
// quit, and a change that reads the lane still comes after it.
TEST_F(PhoneSyncBesideCulling,
       AnotherLibraryOpensAndAQuitIsAnsweredWhileAConsentWaitsOnTheKeyring) {
  (void)testing::create_library(temp / "next");
  app->pick(temp / "next");
  app->ok("library_choose_folder");
  testing::must(app->await(app->send({{"keyring_held", true}})));
  const std::uint64_t consented = send("companion_consent", Object());
  testing::must(app->await(app->send({{"keyring_reached", 10}})));
  const std::uint64_t opened = send("library_open", Object());
  const auto answered = [&](std::uint64_t call) {
    for (int tries = 0; tries < 500 && !app->has_answered(call); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      app->ok("companion_request_visible");  // Reads the answers that came meanwhile.
    }
    return app->has_answered(call);
  };
  ASSERT_TRUE(answered(opened)) << "the switch waited for the keyring";
  EXPECT_EQ(testing::must(app->await(opened))["kind"], "ready");
  testing::must(app->await(app->send({{"quit", true}})));
  const Value asked = app->next_event("quit-requested");
  const std::uint64_t replied =
      send("quit_reply", Object{{"request", asked["request"]}, {"decision", "keep_open"}});
  EXPECT_TRUE(answered(replied)) << "the quit waited for the keyring";
  EXPECT_FALSE(app->has_answered(consented));

  testing::must(app->await(app->send({{"keyring_held", false}})));
  EXPECT_EQ(testing::must_fail(app->await(consented))["code"], "library_changed");
}

// A library opened again may have missed what the phone did meanwhile: its synced shoots wait for
// the cloud from the opening on, not from a round that waits for the keyring to be unlocked. The
// round goes by the sign-in that the keyring gave before it was held, and catches up.
TEST_F(PhoneSyncBesideCulling, ALibraryOpenedAgainCatchesUpFromItsOpeningWhileTheKeyringWaits) {
  connect();
  const Value start =
      Object{{"request", Object{{"shootIds", json::Array{shoot}}, {"option", "previews"}}}};
  testing::must(app->await(send("companion_start", start)));
  const std::string mark = "companion.catchup." + shoot;
  const auto marked = [&] {
    return one<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key = ?1", mark) > 0;
  };
  const auto library = [&] {
    return one<std::optional<std::string>>(
               "SELECT cloud_library_uid FROM sync_shoots WHERE shoot_uid = ?1", shoot)
        .value_or("");
  };
  // The phone shows the shoot once this computer has told the cloud of its photos.
  const auto synced = [&] { return phone.members(library(), shoot).size() == ids.size(); };
  for (int tries = 0; tries < 1000 && (!synced() || marked()); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(synced() && !marked()) << "the shoot never synced";

  // The phone's cloud answers nothing until the marks have been looked at, so that no round can
  // catch up before the look.
  std::promise<void> answer;
  const std::shared_future<void> answered = answer.get_future().share();
  bool let = false;
  const auto let_answer = [&] {
    if (!std::exchange(let, true)) answer.set_value();
  };
  const ScopeExit at_end(let_answer);
  account.fall_back_to([answered, handler = phone.handler()](const auto& request) {
    answered.wait();
    return handler(request);
  });
  (void)testing::create_library(temp / "next");
  testing::must(app->await(app->send({{"keyring_held", true}})));
  testing::open_in(*app, temp / "next");
  // The phone rejects a photo while the library is closed.
  const std::string photo = one<std::string>("SELECT uid FROM images WHERE id = ?1", ids[0]);
  phone.phone_send(library(), Object{{"id", "phone:1"},
                                     {"device", "phone"},
                                     {"ord", 1},
                                     {"record", photo},
                                     {"field", "cull"},
                                     {"kind", "set"},
                                     {"value", "reject"},
                                     {"base", nullptr},
                                     {"wall", 1'900'000'000'000},
                                     {"count", 0}});
  testing::open_in(*app, temp / "library");
  EXPECT_TRUE(marked()) << "its decisions could be changed on what it held";

  let_answer();
  const auto rejected = [&] {
    return one<std::optional<std::int64_t>>("SELECT cull FROM images WHERE uid = ?1", photo) == 3;
  };
  for (int tries = 0; tries < 500 && (!rejected() || marked()); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(rejected()) << "the round did not catch up while the keyring waited";
  EXPECT_FALSE(marked());
  testing::must(app->await(app->send({{"keyring_held", false}})));
}

}  // namespace
}  // namespace vorlen::companion_ipc
