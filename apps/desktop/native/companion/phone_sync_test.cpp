#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "base/hash.h"
#include "base/scope_exit.h"
#include "base/uuid.h"
#include "files/dir.h"
#include "testing/cloud_stand_in.h"
#include "testing/driven_catalog.h"
#include "testing/driver.h"
#include "testing/fuse_share.h"
#include "testing/keyring_session.h"
#include "testing/photo_files.h"
#include "testing/stand_in_cloud.h"
#include "testing/test_catalog.h"

namespace vorlen::companion_ipc {
namespace {

using testing::CloudStandIn;
using testing::Driver;
using testing::must;
using testing::StandInCloud;

constexpr std::array<std::string_view, 4> cull_words{"unflagged", "pick", "maybe", "reject"};

// The whole application on a library of six photos, signed in at the account's stand-in, with a
// phone that shares the cloud library through the sync stand-in behind it.
class PhoneSync : public ::testing::Test, public testing::TestCatalog {
 protected:
  PhoneSync() {
    account.fall_back_to(phone.handler());
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) {
      const testing::Added photo = add_photo({.path = "IMG_" + std::to_string(i) + ".JPG"});
      photos.push_back(photo);
      ids.push_back(photo.id);
    }
    shoot = add_shoot("Harbour", ids).uid;
    // The application opens the library; this stays as a connection from outside.
    db = {must(sqlite::Connection::open(db.path(), sqlite::Access::read_write)), nullptr};
    db.set_busy_timeout(std::chrono::seconds(10));
  }

  std::unique_ptr<Driver> launch() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto app = std::make_unique<Driver>(
        temp.path(),
        Driver::Options{.settings = StandInCloud::settings(),
                        .environment = {"DBUS_SESSION_BUS_ADDRESS=" + std::string(bus ? bus : "")},
                        .server = &account.server(),
                        .arguments = {"--keyring", "native"},
                        .error_log = error_log.path() / "stderr"});
    return app;
  }

  // Where a token of either stand-in turns up: in the application's standard error, or in any
  // file below its home, which holds its data, configuration and cache folders and the library.
  // The application runs meanwhile, so a file listed may be gone by the time it is read, as a
  // finished journal is; a later look, the last once the application is gone, sees what it became.
  std::vector<std::string> leaks() const {
    std::vector<std::string> tokens = account.issued_tokens();
    for (std::string& token : phone.issued_tokens()) tokens.push_back(std::move(token));
    std::vector<std::string> found;
    const auto look = [&](const testing::TempDir& folder, const std::string& file) {
      const std::optional<std::string> contents =
          must(if_found(files::read_text(folder.path() / file)));
      if (!contents) return;
      for (const std::string& token : tokens) {
        if (contents->contains(token))
          found.push_back(file + " holds the token ending " + token.substr(token.size() - 8));
      }
    };
    for (const std::string& file : temp.files()) look(temp, file);
    if (error_log.exists("stderr")) look(error_log, "stderr");
    return found;
  }

  testing::TempDir error_log;

  static std::string opened_link(Driver& app) {
    return *app.next_event("desktop",
                           [](const json::Value& payload) {
                             return payload["action"] == "open_url";
                           })["target"]
                .as_string();
  }

  static json::Value await_phase(Driver& app, std::string_view phase) {
    for (int i = 0; i < 400; ++i) {
      const json::Value now = app.ok("account_snapshot");
      if (now["phase"] == phase) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the account never reached " + std::string(phase));
  }

  void sign_in_and_open(Driver& app) {
    await_phase(app, "first_run");
    app.ok("account_action", json::Object{{"action", "begin"}});
    app.launch_with(account.approve(opened_link(app), StandInCloud::ada()));
    await_phase(app, "signed_in");
    testing::open_in(app, temp / "library");
  }

  void connect(Driver& app) {
    const std::uint64_t connecting = app.send({{"invoke", "companion_connect"}});
    const std::string callback = phone.authorize(opened_link(app));
    EXPECT_TRUE(CloudStandIn::visit_loopback(callback).starts_with("HTTP/1.1 200 OK"));
    must(app.await(connecting));
  }

  std::string library() {
    return one<std::string>(
        "SELECT json_extract(value, '$.library') FROM settings WHERE key = 'companion.sync.v1'");
  }

  std::string desktop_cull(const testing::Added& photo) {
    const auto cull =
        one<std::optional<std::int64_t>>("SELECT cull FROM images WHERE id = ?1", photo.id);
    return std::string(cull ? cull_words.at(static_cast<std::size_t>(*cull)) : "unflagged");
  }

  std::string cloud_cull(const testing::Added& photo) {
    const auto values = phone.values(library());
    const auto found = values.find({photo.uid, "cull"});
    return found != values.end() && found->second.as_string() ? *found->second.as_string()
                                                              : "unflagged";
  }

  bool agree() {
    return std::ranges::all_of(photos, [&](const testing::Added& photo) {
      return desktop_cull(photo) == cloud_cull(photo);
    });
  }

  json::Value phone_op(const testing::Added& photo, std::string_view word, std::int64_t wall) {
    ++phone_ord;
    return json::Object{{"id", "phone:" + std::to_string(phone_ord)},
                        {"device", "phone"},
                        {"ord", phone_ord},
                        {"record", photo.uid},
                        {"field", "cull"},
                        {"kind", "set"},
                        {"value", word},
                        {"base", nullptr},
                        {"wall", wall},
                        {"count", 0}};
  }

  // `photo`, of the library's shoot, is a phone's whose original stays on it: the cloud holds its
  // preview, made from `seed`, which is returned.
  Bytes preview_in_the_cloud(const testing::Added& photo, std::uint32_t seed) {
    Bytes preview = testing::jpeg_file({.seed = seed});
    const std::string hash = blake3_hex(preview);
    const std::string cloud_library = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    run("INSERT INTO phone_shoots (shoot_uid, cloud_library_uid) VALUES (?1, ?2)", shoot,
        cloud_library);
    run("INSERT INTO phone_photos (photo_uid, shoot_uid, preview_hash) VALUES (?1, ?2, ?3)",
        photo.uid, shoot, hash);
    phone.phone_upload(cloud_library, "preview", hash, std::string(ByteView(preview).text()));
    return preview;
  }

  // Phone sync started on the library's shoot, and a shoot of the phone's own, "Beach", of one
  // photo made from `seed`, offered for placing: the shoot's id and the photo's bytes.
  std::pair<std::string, Bytes> offer_a_phone_shoot(Driver& app, std::uint32_t seed) {
    sign_in_and_open(app);
    connect(app);
    app.ok("companion_consent");
    app.ok("companion_start",
           json::Object{{"request",
                         json::Object{{"shootIds", json::Array{shoot}}, {"option", "previews"}}}});
    for (int i = 0; i < 120 && phone.members(library(), shoot).size() < photos.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::string beach = Uuid::v4().text();
    phone.phone_shoot(library(), beach, "Beach");
    Bytes taken = testing::jpeg_file({.seed = seed});
    phone_photo(beach, "IMG_P0.JPG", taken);
    json::Value offered;
    for (int i = 0; i < 120 && !(offered.as_array() && !offered.as_array()->empty() &&
                                 offered[0]["photos"] == "1");
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      offered = app.ok("phone_placement_snapshot")["shoots"];
    }
    EXPECT_EQ(offered[0]["photos"], "1") << json::to_text(offered);
    return {std::move(beach), std::move(taken)};
  }

  // The phone takes a photo in its own shoot: its facts first, then its joining the shoot.
  void phone_photo(std::string_view phone_shoot, const std::string& filename, const Bytes& bytes) {
    const std::string record = Uuid::v4().text();
    const std::string hash = blake3_hex(bytes);
    phone.phone_upload(library(), "full", hash, std::string(ByteView(bytes).text()));
    const auto send = [&](std::string field, std::string_view kind, std::string value) {
      ++phone_ord;
      phone.phone_send(library(), json::Object{{"id", "phone:" + std::to_string(phone_ord)},
                                               {"device", "phone"},
                                               {"ord", phone_ord},
                                               {"record", record},
                                               {"field", std::move(field)},
                                               {"kind", kind},
                                               {"value", std::move(value)},
                                               {"base", nullptr},
                                               {"wall", 1'900'000'000'000 + phone_ord},
                                               {"count", 0}});
    };
    send("filename", "set", filename);
    send("content_hash", "set", hash);
    send("shoot:" + std::string(phone_shoot), "add", "1");
  }

  StandInCloud account;
  CloudStandIn phone{
      "user-ada", {StandInCloud::sign_in_host, StandInCloud::cloud_host, StandInCloud::client_id}};
  std::vector<testing::Added> photos;
  std::string shoot;
  std::int64_t phone_ord = 0;
};

TEST_F(PhoneSync, ADesktopAndAPhoneConvergeThroughLostAnswersAndAKill) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.ADesktopAndAPhoneConverge*");
  }
  std::unique_ptr<Driver> app = launch();
  sign_in_and_open(*app);
  EXPECT_EQ(app->ok("companion_snapshot")["connected"], false);
  connect(*app);
  app->ok("companion_consent");
  app->ok("companion_start", json::Object{{"request", json::Object{{"shootIds", json::Array{shoot}},
                                                                   {"option", "previews"}}}});
  EXPECT_EQ(app->ok("companion_snapshot"),
            testing::parse_json(R"({"configured":true,"signed_in":true,"sign_in_known":true,
                                    "connected":true,"consented":true,"pull_stopped":null,
                                    "sends_held":null})"));

  // The phone shows the shoot once this computer has told the cloud of its photos.
  for (int i = 0; i < 120 && phone.members(library(), shoot).size() < photos.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(phone.members(library(), shoot).size(), photos.size());

  std::mt19937 random(5);
  std::int64_t wall = 1'900'000'000'000;
  phone.set_faults({.lost = 10, .unheard = 10, .seed = 9});
  for (int turn = 0; turn < 40; ++turn) {
    const testing::Added& photo = photos[random() % photos.size()];
    const std::string_view word = cull_words[random() % cull_words.size()];
    wall += 1 + static_cast<std::int64_t>(random() % 50);
    if (random() % 2 == 0) {
      // Refused while the shoot still catches up, as the user would be told.
      (void)app->invoke(
          "catalog_set_cull",
          json::Object{
              {"request", json::Object{{"image_ids", json::Array{std::to_string(photo.id)}},
                                       {"cull", word}}}});
    } else if (phone.members(library(), shoot).contains(photo.uid)) {
      // The phone edits only what it has been shown.
      phone.phone_send(library(), phone_op(photo, word, wall));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (turn == 20) {
      app->kill();
      app = launch();  // The session and the credential wait in the keyring.
      await_phase(*app, "signed_in");
      if (testing::settled_status(*app)["kind"] != "ready")
        testing::open_in(*app, temp / "library");
    }
  }

  phone.set_faults({});
  bool converged = false;
  for (int i = 0; i < 240 && !converged; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    converged = agree() && one("SELECT COUNT(*) FROM sync_outgoing_operations WHERE "
                               "acknowledged_seq IS NULL") == 0;
  }
  for (const testing::Added& photo : photos) {
    EXPECT_EQ(desktop_cull(photo), cloud_cull(photo)) << photo.uid;
  }
  EXPECT_TRUE(converged);
  // Both sides decided, or the agreement would prove little.
  EXPECT_GT(phone_ord, 5);
  int desktop_decisions = 0;
  for (const json::Value& entry : phone.log(library())) {
    desktop_decisions += entry["op"]["device"] != "phone" && entry["op"]["field"] == "cull";
  }
  EXPECT_GT(desktop_decisions, 3);

  // The tokens of phone sync live in the keyring alone.
  app->kill();
  for (const std::string& file : temp.files()) {
    const std::string contents = temp.read(file);
    for (const std::string& token : phone.issued_tokens()) {
      EXPECT_FALSE(contents.contains(token)) << file;
    }
  }
}

TEST_F(PhoneSync, NoTokenReachesAFileOrTheLogThroughSignInRefreshRestartAndSignOut) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.NoTokenReachesAFile*");
  }
  // Phone sync's tokens live less than the refresh margin, so every request renews them.
  phone.set_token_lifetime(30);
  std::unique_ptr<Driver> app = launch();
  sign_in_and_open(*app);
  connect(*app);
  EXPECT_EQ(leaks(), std::vector<std::string>()) << "after signing in and connecting";
  app->ok("companion_consent");
  app->ok("companion_start", json::Object{{"request", json::Object{{"shootIds", json::Array{shoot}},
                                                                   {"option", "previews"}}}});
  const auto refreshed_past = [&](std::size_t issued) {
    for (int i = 0; i < 120 && phone.issued_tokens().size() <= issued; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return phone.issued_tokens().size() > issued;
  };
  ASSERT_TRUE(refreshed_past(2)) << "the credential was never refreshed";
  for (int i = 0; i < 120 && phone.members(library(), shoot).size() < photos.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(leaks(), std::vector<std::string>()) << "after refreshes";

  app.reset();
  app = launch();
  await_phase(*app, "signed_in");
  if (testing::settled_status(*app)["kind"] != "ready") testing::open_in(*app, temp / "library");
  ASSERT_TRUE(refreshed_past(phone.issued_tokens().size())) << "no refresh after the restart";
  EXPECT_EQ(leaks(), std::vector<std::string>()) << "after a restart";

  EXPECT_EQ(app->ok("account_action", json::Object{{"action", "sign_out"}})["phase"], "signed_out");
  for (int i = 0; i < 40 && app->ok("companion_snapshot")["connected"] != false; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(app->ok("companion_snapshot")["connected"], false);
  app.reset();
  EXPECT_EQ(leaks(), std::vector<std::string>()) << "after signing out";
  EXPECT_TRUE(error_log.exists("stderr"));
}

TEST_F(PhoneSync, APhotoWhoseOriginalIsOnThePhoneShowsItsPreviewFromTheCloud) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.APhotoWhoseOriginalIsOnThePhone*");
  }
  const testing::Added& photo = photos.front();
  const Bytes preview = preview_in_the_cloud(photo, 3);

  std::unique_ptr<Driver> app = launch();
  sign_in_and_open(*app);
  connect(*app);
  const std::string url =
      "vrn://localhost/preview/" + std::to_string(photo.id) + "/" + photo.uid + "/full";
  const testing::TempDir saved;
  const json::Value answer = app->fetch(url, saved / "preview.jpg");
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(saved.read("preview.jpg"), ByteView(preview).text());
  EXPECT_EQ(one("SELECT preview_cached FROM phone_photos WHERE photo_uid = ?1", photo.uid), 1);

  // A photo of this computer is never asked of the cloud.
  const std::size_t asked = account.server().requests().size();
  const testing::Added& other = photos.back();
  app->fetch("vrn://localhost/preview/" + std::to_string(other.id) + "/" + other.uid + "/full");
  EXPECT_EQ(account.server().requests().size(), asked);
}

// Once phone sync has read the sign-in, a phone photo's preview is fetched with it while the
// keyring waits for the user to unlock it, since the desktop tells in memory that it is still the
// one signed in: the preview threads never wait on the keyring.
TEST_F(PhoneSync, APhonePhotosPreviewIsFetchedWhileTheKeyringWaitsToBeUnlocked) {
  const testing::Added& photo = photos.front();
  const Bytes preview = preview_in_the_cloud(photo, 4);

  // A keyring of the application's own, which the test can keep waiting.
  Driver app(temp.path(), {.settings = StandInCloud::settings(), .server = &account.server()});
  sign_in_and_open(app);
  connect(app);
  must(app.await(app.send({{"keyring_held", true}})));
  const json::Value answer =
      app.fetch("vrn://localhost/preview/" + std::to_string(photo.id) + "/" + photo.uid + "/full");
  must(app.await(app.send({{"keyring_held", false}})));
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(one("SELECT preview_cached FROM phone_photos WHERE photo_uid = ?1", photo.uid), 1);
}

// The session bus's keyring service, which a test of its own keyring session started.
pid_t keyring_service() {
  FILE* asked = popen(
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets",
      "r");
  if (asked == nullptr) return -1;
  std::array<char, 128> line{};
  const bool read = std::fgets(line.data(), line.size(), asked) != nullptr;
  pclose(asked);
  unsigned pid = 0;
  if (!read || std::sscanf(line.data(), "(uint32 %u,)", &pid) != 1) return -1;
  return static_cast<pid_t>(pid);
}

// After a launch, phone sync's round reads the sign-in and its credential: the first phone photo's
// preview, asked before any call of phone sync, is fetched with what the round read while the
// keyring stops answering, and no preview thread waits on it.
TEST_F(PhoneSync, TheFirstPhonePreviewAfterALaunchIsFetchedWithWhatTheRoundRead) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.TheFirstPhonePreviewAfterALaunch*");
  }
  const testing::Added& photo = photos.front();
  (void)preview_in_the_cloud(photo, 4);
  {
    std::unique_ptr<Driver> app = launch();
    sign_in_and_open(*app);
    connect(*app);
    app->ok("companion_consent");
    EXPECT_EQ(app->quit(), 0);
  }
  const std::size_t before = account.server().requests().size();
  std::unique_ptr<Driver> app = launch();
  await_phase(*app, "signed_in");
  if (testing::settled_status(*app)["kind"] != "ready") testing::open_in(*app, temp / "library");
  // A request of the round's comes only once it has read who is signed in and the credential.
  bool asked = false;
  for (int i = 0; i < 200 && !asked; ++i) {
    const std::vector<testing::LoopbackServer::Request> requests = account.server().requests();
    asked = std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                        [](const testing::LoopbackServer::Request& request) {
                          return request.headers.contains("x-vorlen-client-kind");
                        });
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(asked) << "phone sync made no round";

  const pid_t keyring = keyring_service();
  ASSERT_GT(keyring, 0) << "the keyring service was not found";
  ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
  const ScopeExit answers_again([keyring] { ::kill(keyring, SIGCONT); });
  const auto asked_at = std::chrono::steady_clock::now();
  const json::Value answer =
      app->fetch("vrn://localhost/preview/" + std::to_string(photo.id) + "/" + photo.uid + "/full");
  const auto took = std::chrono::steady_clock::now() - asked_at;
  EXPECT_EQ(answer["status"], 200);
  EXPECT_LT(took, std::chrono::seconds(10)) << "the preview waited for the keyring";
}

// The name of a thread of any process.
std::string thread_name(pid_t thread) {
  std::ifstream comm("/proc/" + std::to_string(thread) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A share that stops answering while a full-resolution shoot's original is read for the cloud
// holds up neither a switch of library and back nor phone sync's other shoots.
TEST_F(PhoneSync, AShareThatHangsDuringAnUploadHoldsUpNoSwitchNorTheOtherShoots) {
  const Path served = temp / "served";
  std::filesystem::create_directories(served.native());
  std::filesystem::create_directories((temp / "share").native());
  temp.write("served/FAR_0.JPG", testing::jpeg_file({.seed = 7}));
  std::mutex mutex;
  std::condition_variable let_go;
  bool holding = false;
  int held = 0;
  std::string why_not;
  const std::unique_ptr<testing::FuseShare> share = testing::FuseShare::serve(
      served, temp / "share", why_not,
      {.on_call = [&](std::string_view call, std::string_view path, int caller_thread) {
        if (call != "open" || !path.ends_with("/FAR_0.JPG")) return;
        // From `holding` on, the share stops answering at an opening of the original, but for a
        // look at what its folder is, which the opening of the library makes.
        const std::string caller = thread_name(caller_thread);
        std::unique_lock lock(mutex);
        if (!holding || caller == "identity-check") return;
        ++held;
        let_go.notify_all();
        let_go.wait(lock, [&] { return !holding; });
      }});
  if (!share) GTEST_SKIP() << why_not;
  const std::int64_t on_share = add_root(temp / "share");
  const testing::Added far = add_photo({.path = "FAR_0.JPG", .root_id = on_share});
  const std::string far_shoot = add_shoot("Far", {far.id}).uid;

  Driver app(temp.path(), {.settings = StandInCloud::settings(), .server = &account.server()});
  const ScopeExit answer_again([&] {
    const std::scoped_lock lock(mutex);
    holding = false;
    let_go.notify_all();
  });
  sign_in_and_open(app);
  connect(app);
  app.ok("companion_consent");
  // Its previews are made from the share while it answers, so that the shoot comes to its original.
  for (const char* size : {"thumb", "full"}) {
    EXPECT_EQ(app.fetch("vrn://localhost/preview/" + std::to_string(far.id) + "/" + far.uid + "/" +
                        size)["status"],
              200)
        << size;
  }
  {
    const std::scoped_lock lock(mutex);
    holding = true;
  }
  const auto start = [&](const std::string& shoot_uid, std::string_view option) {
    app.ok("companion_start",
           json::Object{{"request", json::Object{{"shootIds", json::Array{shoot_uid}},
                                                 {"option", std::string(option)}}}});
  };
  start(far_shoot, "full_res");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(let_go.wait_for(lock, std::chrono::seconds(60), [&] { return held > 0; }))
        << "the share was never asked for the original";
  }
  // Its previews come from the store, and then the round reads the original from the share.
  const auto sent = [&] {
    return one<std::int64_t>(
        "SELECT COUNT(*) FROM sync_renditions WHERE photo_uid = ?1 AND "
        "kind <> 'full' AND state = 'uploaded'",
        far.uid);
  };
  for (int i = 0; i < 240 && sent() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(sent(), 2) << "the shoot's previews were not sent";
  std::this_thread::sleep_for(std::chrono::seconds(1));  // As the round waits on the share.
  start(shoot, "previews");

  (void)testing::create_library(temp / "next");
  testing::open_in(app, temp / "next");
  const auto back_at = std::chrono::steady_clock::now();
  app.pick(temp / "library");
  app.ok("library_choose_folder");
  const Driver::Answer opened = app.invoke("library_open");
  const auto took = std::chrono::steady_clock::now() - back_at;
  ASSERT_TRUE(opened) << json::to_text(opened.error());
  EXPECT_LT(took, std::chrono::seconds(5)) << "the switch back waited for the share";

  for (int i = 0; i < 240 && phone.members(library(), shoot).size() < photos.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(phone.members(library(), shoot).size(), photos.size())
      << "phone sync's other shoot waited for the share";
}

TEST_F(PhoneSync, APhoneShootIsPlacedIntactInTheChosenFolderThroughAKill) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.APhoneShootIsPlaced*");
  }
  std::unique_ptr<Driver> app = launch();
  sign_in_and_open(*app);
  connect(*app);
  app->ok("companion_consent");
  app->ok("companion_start", json::Object{{"request", json::Object{{"shootIds", json::Array{shoot}},
                                                                   {"option", "previews"}}}});
  for (int i = 0; i < 120 && phone.members(library(), shoot).size() < photos.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(phone.members(library(), shoot).size(), photos.size());

  const std::string beach = Uuid::v4().text();
  phone.phone_shoot(library(), beach, "Beach");
  std::map<std::string, Bytes> taken;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::string name = "IMG_P" + std::to_string(i) + ".JPG";
    taken[name] = testing::jpeg_file({.seed = 20 + i});
    phone_photo(beach, name, taken[name]);
  }
  // The shoot may be offered before the last of its photos has come down.
  json::Value offered;
  for (int i = 0; i < 120; ++i) {
    offered = app->ok("phone_placement_snapshot")["shoots"];
    if (offered.as_array() && !offered.as_array()->empty() && offered[0]["photos"] == "3") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(offered.as_array()->size(), 1U) << json::to_text(offered);
  EXPECT_EQ(offered[0]["shootId"], beach);
  EXPECT_EQ(offered[0]["name"], "Beach");
  EXPECT_EQ(offered[0]["photos"], "3");
  EXPECT_EQ(offered[0]["status"], "offered");
  // Put off, it is not offered again until the library is next opened.
  EXPECT_EQ(
      app->error("phone_placement_later", json::Object{{"shootIds", json::Array{shoot}}})["code"],
      "invalid_input");
  app->ok("phone_placement_later", json::Object{{"shootIds", json::Array{beach}}});
  EXPECT_EQ(app->ok("phone_placement_snapshot")["shoots"], json::Array());

  // A file of the folder that has the name of a phone photo stays as it is.
  const testing::TempDir chosen;
  const Bytes mine = testing::jpeg_file({.seed = 99});
  chosen.write("IMG_P0.JPG", mine);

  // The first original is placed and the second is being downloaded when the application is
  // killed.
  phone.hold_downloads(1);
  app->pick(chosen.path());
  EXPECT_EQ(app->ok("phone_placement_start",
                    json::Object{{"shootIds", json::Array{beach}}, {"chooseFolder", true}}),
            true);
  for (int i = 0; i < 120 && phone.downloads_begun() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(phone.downloads_begun(), 2);
  // Beside the file that was there: one placed photo, and the hidden file of the one arriving.
  const std::vector<std::string> midway = chosen.files();
  EXPECT_EQ(midway.size(), 3U);
  EXPECT_EQ(
      std::ranges::count_if(midway, [](const std::string& name) { return name.starts_with("."); }),
      1);
  app->kill();
  phone.release_downloads();

  app = launch();
  await_phase(*app, "signed_in");
  if (testing::settled_status(*app)["kind"] != "ready") testing::open_in(*app, temp / "library");
  json::Value placed;
  for (int i = 0; i < 160; ++i) {
    placed = app->ok("phone_placement_snapshot")["shoots"];
    if (placed.as_array() && !placed.as_array()->empty() && placed[0]["status"] == "placed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(placed[0]["status"], "placed") << json::to_text(placed);
  EXPECT_EQ(placed[0]["placed"], "3");

  // Each original once, byte for byte, beside the file that was there; nothing hidden is left.
  EXPECT_EQ(chosen.files(),
            (std::vector<std::string>{"IMG_P0.JPG", "IMG_P0_1.JPG", "IMG_P1.JPG", "IMG_P2.JPG"}));
  EXPECT_EQ(chosen.read("IMG_P0.JPG"), ByteView(mine).text());
  EXPECT_EQ(chosen.read("IMG_P0_1.JPG"), ByteView(taken["IMG_P0.JPG"]).text());
  EXPECT_EQ(chosen.read("IMG_P1.JPG"), ByteView(taken["IMG_P1.JPG"]).text());
  EXPECT_EQ(chosen.read("IMG_P2.JPG"), ByteView(taken["IMG_P2.JPG"]).text());

  // They are photos of the library, found where they were placed, and the cloud knows it.
  const auto stored = db.all<std::pair<std::string, std::optional<std::string>>>(R"(
      SELECT r.path || i.rel_path, m.content_hash FROM phone_photos p
      JOIN images i ON i.uid = p.photo_uid JOIN roots r ON r.id = i.root_id
      LEFT JOIN image_meta m ON m.image_id = i.id ORDER BY i.filename)");
  ASSERT_EQ(must(stored).size(), 3U);
  for (const auto& [path, hash] : must(stored)) {
    EXPECT_EQ(files::canonical(Path(path)).value_or(Path()).parent_path(),
              must(files::canonical(chosen.path())))
        << path;
    EXPECT_EQ(blake3_hex(chosen.read(Path(path).filename())), hash) << path;
  }
  EXPECT_EQ(phone.placed(library()).size(), 3U);

  app->ok("phone_placement_keep_full_res", json::Object{{"shootIds", json::Array{beach}}});
  EXPECT_EQ(app->ok("phone_placement_snapshot")["shoots"], json::Array());
}

// The placement looks at the library's folders through their drives, and neither looks nor waits
// for its download with a connection of the library held: a folder of the library on a share that
// hangs is judged by its stored path, and the library is left and opened again while the share
// hangs and the original is on its way.
TEST_F(PhoneSync, APhoneShootIsPlacedWhileAFolderOfTheLibraryHangs) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.APhoneShootIsPlacedWhileAFolder*");
  }
  const Path share = temp / "share";
  (void)temp.dir("share");
  add_root(share, "import");
  { const catalog::CatalogConnection other = testing::create_library(temp / "other"); }
  std::unique_ptr<Driver> app = launch();
  const auto drive = [&](json::Object request) { must(app->await(app->send(std::move(request)))); };
  const auto [beach, taken] = offer_a_phone_shoot(*app, 30);
  ASSERT_FALSE(HasFailure());

  const testing::TempDir chosen;
  drive({{"slow_drive", json::Object{{"path", share.native()}, {"own_drive", true}}}});
  phone.hold_downloads();
  app->pick(chosen.path());
  EXPECT_EQ(app->ok("phone_placement_start",
                    json::Object{{"shootIds", json::Array{beach}}, {"chooseFolder", true}}),
            true);
  for (int i = 0; i < 120 && phone.downloads_begun() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  testing::open_in(*app, temp / "other");
  app->pick(temp / "library");
  app->ok("library_choose_folder");
  const Driver::Answer again = app->invoke("library_open");
  EXPECT_EQ(json::write(again ? (*again)["kind"] : again.error()), R"("ready")");
  phone.release_downloads();

  // The placement that was left is taken up in the next opening, while the share still hangs.
  json::Value placed;
  for (int i = 0; i < 160 && again; ++i) {
    placed = app->ok("phone_placement_snapshot")["shoots"];
    if (placed.as_array() && !placed.as_array()->empty() && placed[0]["status"] == "placed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(placed[0]["status"], "placed") << json::to_text(placed);
  drive({{"slow_drive", nullptr}});
  EXPECT_EQ(chosen.files(), std::vector<std::string>{"IMG_P0.JPG"});
  EXPECT_EQ(chosen.read("IMG_P0.JPG"), ByteView(taken).text());
}

// What a chosen folder outside the library's roots is, read to make it a root of its own, is read
// through its drive: a share that stops answering then leaves the shoot to be tried again, saying
// that the folder does not answer, and the photos are placed there once it answers.
TEST_F(PhoneSync, APhoneShootWaitsForAChosenFolderThatStopsAnsweringWhileItIsKnown) {
  if (!testing::in_keyring_session()) {
    return testing::run_in_keyring_session("PhoneSync.APhoneShootWaitsForAChosenFolder*");
  }
  std::unique_ptr<Driver> app = launch();
  const auto drive = [&](json::Object request) { must(app->await(app->send(std::move(request)))); };
  const auto [beach, taken] = offer_a_phone_shoot(*app, 31);
  ASSERT_FALSE(HasFailure());

  // The share answers the six looks at the folder that choosing it and finding it still there
  // take, and then no more: the next is the read of what the folder is.
  const testing::TempDir chosen;
  drive(
      {{"slow_drive",
        json::Object{{"path", chosen.path().native()}, {"own_drive", true}, {"after_looks", 6}}}});
  app->pick(chosen.path());
  EXPECT_EQ(app->ok("phone_placement_start",
                    json::Object{{"shootIds", json::Array{beach}}, {"chooseFolder", true}}),
            true);
  json::Value waiting;
  for (int i = 0; i < 160; ++i) {
    waiting = app->ok("phone_placement_snapshot")["shoots"];
    if (waiting.as_array() && !waiting.as_array()->empty() && waiting[0]["failure"].as_string())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(waiting[0]["failure"], "The folder for the photos does not answer.")
      << json::to_text(waiting);
  EXPECT_EQ(waiting[0]["placed"], "0");

  drive({{"slow_drive", nullptr}});
  json::Value placed;
  for (int i = 0; i < 240; ++i) {
    placed = app->ok("phone_placement_snapshot")["shoots"];
    if (placed.as_array() && !placed.as_array()->empty() && placed[0]["status"] == "placed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(placed[0]["status"], "placed") << json::to_text(placed);
  EXPECT_EQ(chosen.read("IMG_P0.JPG"), ByteView(taken).text());
}

}  // namespace
}  // namespace vorlen::companion_ipc
