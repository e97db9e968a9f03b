/*
 * Drives the built program through `Driver` against a loopback server, and calls a few updater
 * functions directly. `Host` holds what the server answers, `Updates` gives a test its home
 * folder, keys and host, and `Installing` and `Relaunching` add a copy of the program that an
 * update may replace. Most tests publish a release or a feed, launch, send commands and compare
 * the replies, the events, the server's requests and the files left behind. The home folder
 * outlives each `Driver`, so a second launch in a test finds what the first one stored. What is
 * published must be there before the program asks for it, and a check must come before the
 * download that uses its `rid`.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/hash.h"
#include "base/text.h"
#include "catalog/store/backup.h"
#include "catalog/store/open.h"
#include "native/updates/content/feed.h"
#include "native/updates/update_ipc.h"
#include "testing/driven_catalog.h"
#include "testing/driver.h"
#include "testing/loopback_server.h"
#include "testing/minisign_tool.h"
#include "testing/temp_dir.h"

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using testing::Driver;
using testing::LoopbackServer;
using testing::must;
using testing::parse_json;

// The PNG signature followed by text that is no picture. The server sends it without headers, so
// the `image/png` that a later test expects must be supplied by the program.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "a picture";

// The host of updates and messages, with what a test publishes on it.
class Host {
 public:
  // Replaces what was published at `path` before. The lock is needed because the server's handler
  // reads the same map while a test runs.
  void publish(const std::string& path, LoopbackServer::Response response) {
    (*files_.lock())[path] = std::move(response);
  }
  // Status 200 without headers, for the usual case.
  void publish(const std::string& path, const std::string& body) { publish(path, {200, body, {}}); }

  // A document of the message feed and its signature by `key`.
  void publish_feed(const std::string& document, const testing::MinisignKey& key) {
    // Document and signature are stored in two steps, so a program that fetches between them could
    // pair a new document with an old signature. The tests call this before they launch.
    publish("/content/k1/messages.json", document);
    publish("/content/k1/messages.json.sig", key.sign(document));
  }

  // A release on the beta channel: its manifest, and the bytes under `served`.
  void publish_release(std::string_view version, const std::string& signature,
                       const std::string& served) {
    // The handler looks up paths alone, so this address must end in the path given to the last
    // `publish` below: version 2.0.1 is served at `/releases/2.0.1`.
    const std::string url = fmt::format("https://updates.vorlen.test/releases/{}", version);
    const json::Object release{{"url", url}, {"signature", signature}};
    const json::Object platforms{{std::string(updater::platform_key()), release}};
    // There is one manifest path for the channel, so each release published takes the place of the
    // one offered before it, while the older bytes stay at their own path.
    publish("/beta/k1/latest.json",
            json::to_text(json::Object{{"version", version}, {"platforms", platforms}}));
    publish(fmt::format("/releases/{}", version), served);
  }

  // Compares whole paths, so a request for `messages.json.sig` does not count as one for
  // `messages.json`. The requests are kept in a local for both iterators to point into the same
  // list.
  std::size_t count(std::string_view path) const {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& request) { return request.path == path; });
  }

  // Holds the answers under this path until `release`.
  void hold(std::string path) { *held_.lock() = std::move(path); }
  // Clears the path before waking the handlers, since they look at it again on waking and would go
  // back to sleep if it still matched.
  void release() {
    held_.lock()->clear();
    held_changed_.notify_all();
  }

 private:
  // Written by the test and read by the server's handler, hence guarded, as is `held_`.
  Guarded<std::map<std::string, LoopbackServer::Response>> files_;
  Guarded<std::string> held_;
  std::condition_variable held_changed_;

 public:
  // Last, so that it stops, and its handlers end, before what they read goes.
  LoopbackServer server{[this](const LoopbackServer::Request& request) {
    {
      // A request for the held path waits here until `release`, or for 30 seconds at most, after
      // which it is answered anyway. Other paths pass at once. The block ends the lock on `held_`
      // before `files_` is locked.
      auto held = held_.lock();
      held.wait_for(held_changed_, 30s, [&] { return *held != request.path; });
    }
    // The image host answers any path with the picture, whatever has been published.
    if (request.host == "cdn.vorlen.test") return LoopbackServer::Response{200, png, {}};
    const auto files = files_.lock();
    // A path that nobody published is a 404, which the crash report test uses as a feed that
    // cannot be fetched.
    const auto found = files->find(request.path);
    return found != files->end() ? found->second : LoopbackServer::Response{404, "", {}};
  }};
};

// Fixture for the tests of the running program. Drivers are locals of the tests and hold a pointer
// to `host.server`, so the members here outlive them.
class Updates : public ::testing::Test {
 protected:
  Driver launch() { return launch(configured()); }
  Driver launch(const json::Object& settings, const Path& program = {}) {
    return Driver(home.path(), {.settings = settings, .server = &host.server, .program = program});
  }
  // The settings of a build with updates and messages switched on. The two keys differ, so a
  // release signed with the feed's key would not verify.
  json::Object configured() const {
    return {{"update_host", "updates.vorlen.test"},
            {"update_key", update_key.public_line()},
            {"feed_key", feed_key.public_line()}};
  }

  // A release's signature by the update key, naming what it is signed for as a publisher does.
  std::string signed_for(std::string_view bytes, std::string_view version,
                         std::string_view platform = updater::platform_key()) const {
    // Builds the trusted comment that the updater compares with the offer, such as "vorlen 2.0.1
    // linux-x86_64". Passing another platform gives a genuine signature for the wrong one.
    return update_key.sign(bytes, fmt::format("vorlen {} {}", version, platform));
  }

  testing::TempDir home;
  testing::MinisignKey update_key;
  testing::MinisignKey feed_key;
  Host host;
};

TEST_F(Updates, WithoutAHostAsksNothingAndKeepsTheChannel) {
  // A history without any messages to go with it: "m1" was seen once, yet the snapshot below must
  // stay empty.
  home.write(".local/share/app.vorlen.desktop-v2/content/content-history.json",
             R"({"seen":["m1"],"dismissed":[]})");
  Driver app = launch({});
  // Takes the one event that a launch sends without a host, so that the check after quitting would
  // find a second.
  EXPECT_EQ(app.next_event("content-changed"), json::Value());
  EXPECT_EQ(app.ok("update_status"),
            parse_json(R"({"configured": false, "busy": false, "undone": false})"));
  EXPECT_EQ(app.error("update_check"),
            parse_json(R"({"message": "Could not check for updates. Try again later."})"));
  EXPECT_EQ(app.ok("update_channel_get"), parse_json(R"({"channel": "beta", "prompt": false})"));
  // The channel can be chosen and is remembered even though there is nowhere to look for updates.
  EXPECT_EQ(app.ok("update_channel_set", R"({"channel": "stable"})"),
            parse_json(R"({"channel": "stable", "prompt": false})"));
  EXPECT_EQ(app.ok("update_channel_prompt")["prompt"], false);
  EXPECT_EQ(app.ok("content_snapshot"), parse_json(R"({"messages": [], "refreshAfterMs": 60000})"));
  EXPECT_EQ(app.quit(), 0);
  // Looked at after the program has ended, when no late event or request can still arrive.
  EXPECT_TRUE(app.take_events("content-changed").empty());
  EXPECT_TRUE(host.server.requests().empty());
}

// The page checks right after the channel is changed, while the command thread is still busy with
// a setting whose file waits on a slow disk.
TEST_F(Updates, ACheckLooksOnTheChannelChosenJustBeforeIt) {
  Driver app = launch();
  // Delays the data folder by 50 ms, so that the setting sent next is still being written when the
  // channel change and the check arrive. The three commands are sent without waiting between them;
  // waiting would hide a wrong order.
  testing::must(app.await(
      app.send({{"slow_drive", json::Object{{"path", Driver::data_folder(home.path()).native()},
                                            {"delay_ms", 50}}}})));
  (void)app.send(
      {{"invoke", "settings_set_auto_open_cards"}, {"args", parse_json(R"({"enabled": false})")}});
  (void)app.send(
      {{"invoke", "update_channel_set"}, {"args", parse_json(R"({"channel": "stable"})")}});
  (void)app.await(app.send({{"invoke", "update_check"}, {"args", json::Object()}}));
  testing::must(app.await(app.send({{"slow_drive", nullptr}})));
  // One request on the new channel and none on the old one shows that the check read the channel
  // after the change had been applied, not when it was sent.
  EXPECT_EQ(host.count("/stable/k1/latest.json"), 1);
  EXPECT_EQ(host.count("/beta/k1/latest.json"), 0);
}

// The new version: a small program that says that it was started, to the program that started it
// and to the test.
constexpr std::string_view new_version =
    "#!/bin/sh\nprintf 1 >\"/proc/self/fd/$VORLEN_UPDATE_STARTED_FD\"\n"
    "echo '{\"event\":\"relaunched\",\"payload\":\"2.0.1\"}'\n";

// Gives each test its own copy of the built program, because installing replaces the file that
// runs and the build's own must stay as it is.
class Installing : public Updates {
 protected:
  Installing() {
    std::filesystem::create_directories(home / "app");
    std::filesystem::copy_file(Driver::built_program(), program);
  }
  // A digest of the whole file, which lets tests compare programs before and after without keeping
  // their bytes.
  std::string installed() const { return sha256_hex(must(files::read_text(program))); }

  // Whether the process `pid` comes to run the file now at `program`, rather than the one that
  // the installation moved aside.
  bool runs_again(pid_t pid) const {
    // On Linux this link names the running file where it now lies, so after a rename it reads the
    // new name and differs from `program`.
    const Path exe = fmt::format("/proc/{}/exe", pid);
    // Looks up to 2000 times, 10 ms apart, so about 20 seconds. A link that cannot be read gives
    // an empty path, which does not match and is tried again.
    for (int wait = 0; wait < 2000; ++wait) {
      std::error_code failed;
      if (std::filesystem::read_symlink(exe, failed) == program) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Initialised from `home`, which belongs to the base class and so exists already, and before the
  // constructor's body copies the file to it.
  const Path program = home / "app/vorlen-driver";
};

TEST_F(Installing, PutsASignedReleaseInPlaceAndStartsIt) {
  host.publish_release("2.0.1", signed_for(new_version, "2.0.1"), std::string(new_version));
  Driver app = launch(configured(), program);
  EXPECT_EQ(app.ok("update_status"),
            parse_json(R"({"configured": true, "busy": false, "undone": false})"));
  // Nothing has been downloaded yet, so there is nothing to install.
  EXPECT_EQ(app.error("update_install"), json::Value("update unavailable"));
  const json::Value first = app.ok("update_check");
  // The same release checked twice gets two different `rid` values; the download below uses the
  // later one.
  const json::Value candidate = app.ok("update_check");
  EXPECT_EQ(candidate["currentVersion"], "2.0.0-beta.13");
  EXPECT_EQ(candidate["version"], "2.0.1");
  EXPECT_NE(first["rid"], candidate["rid"]);

  EXPECT_EQ(app.ok("update_download", json::Object{{"rid", candidate["rid"]}}), json::Value());
  EXPECT_EQ(app.ok("update_install"), json::Value());
  EXPECT_EQ(must(files::read_text(program)), new_version);
  // The replaced program must still be there at this point, since the new one has not yet shown
  // that it starts.
  EXPECT_TRUE(std::filesystem::exists(updater::kept_previous(program)));
  EXPECT_EQ(app.ok("update_relaunch"), json::Value());
  // Printed by the installed script itself, on the standard output that it took over, so it proves
  // that the new file ran.
  EXPECT_EQ(app.next_event("relaunched"), "2.0.1");
  EXPECT_EQ(app.quit(), 0);
  // It said that it runs, so the previous program is no longer kept.
  EXPECT_FALSE(std::filesystem::exists(updater::kept_previous(program)));
  EXPECT_EQ(must(files::read_text(program)), new_version);
}

// Should its update be undone, the previous program refuses a catalog that this one has upgraded.
TEST_F(Installing, ALaunchOnTrialUpgradesTheLastLibraryOnlyOnceItHasSaidThatItRuns) {
  const Path catalog = home / "Old" / catalog::catalog_file_name;
  // Applies the first 20 migrations and no more, so the catalog stands at version 20 and the
  // launch has something to upgrade.
  must(catalog::build_catalog(home.write(catalog, ""), catalog::all_migrations().first(20)));
  home.write(Driver::data_folder(home.path()) / "last_library.json",
             json::to_text(json::Object{{"path", (home / "Old").native()}, {"name", "Old"}}));
  // A program kept beside the installed one is what makes a launch a trial. Both are the same file
  // here, since the test is about when the upgrade happens and not about which version runs.
  const auto on_trial = [&] {
    std::filesystem::copy_file(program, updater::kept_previous(program));
    return launch(configured(), program);
  };
  const Path backups = home / "Old" / catalog::backups_folder_name;
  {
    // This launch is sent no command before it quits, so it has no occasion to say that it runs.
    Driver silent = on_trial();  // As a program whose window never comes up.
    // An upgrade backs the catalog up first, within a few milliseconds of the launch; nothing
    // else tells from outside that it has not begun, so the test gives it ample time to.
    for (int look = 0; look < 100 && !std::filesystem::exists(backups); ++look) {
      std::this_thread::sleep_for(20ms);
    }
    // A trial that ends in an orderly way without having said that it runs must still leave the
    // catalog at 20 and unsaved in any backup.
    EXPECT_EQ(silent.quit(), 0);
  }
  EXPECT_EQ(must(catalog::inspect_catalog_file(catalog)), 20);
  EXPECT_FALSE(std::filesystem::exists(backups));

  std::filesystem::remove(updater::trial_mark(program));  // Not a trial that never ended.
  // `copy_file` throws when its target exists, so the kept copy must go before `on_trial` makes
  // another.
  std::filesystem::remove(updater::kept_previous(program));
  Driver started = on_trial();
  EXPECT_EQ(testing::settled_status(started)["kind"], "ready");
  // Now the trial has ended, so the upgrade was allowed and the catalog is past version 20.
  EXPECT_GT(must(catalog::inspect_catalog_file(catalog)), 20);
  EXPECT_FALSE(std::filesystem::exists(updater::kept_previous(program)));
}

TEST_F(Installing, AnUpdateThatDoesNotStartIsUndone) {
  // Signed and a program, but one that cannot run here.
  const std::string broken = "#!/bin/sh\nexit 127\n";
  host.publish_release("2.0.1", signed_for(broken, "2.0.1"), broken);
  // Taken before the installation, to prove later that the very same program came back.
  const std::string before = installed();
  Driver app = launch(configured(), program);
  app.ok("update_download", json::Object{{"rid", app.ok("update_check")["rid"]}});
  // Installing succeeds, because the signature and the form of the file are in order. That it
  // exits with 127 without writing to the pipe shows only when it is started.
  EXPECT_EQ(app.ok("update_install"), json::Value());
  EXPECT_EQ(app.ok("update_relaunch"), json::Value());

  // The previous program is back in its place, runs again, and says that the update was undone.
  // Until it runs, what the test sends would reach the program that waits for the update.
  ASSERT_TRUE(runs_again(app.pid())) << "the previous program did not start again";
  // The program that answers is the previous one, started again and told of the undoing.
  EXPECT_EQ(app.ok("update_status")["undone"], true);
  EXPECT_EQ(installed(), before);
  EXPECT_FALSE(std::filesystem::exists(updater::kept_previous(program)));
  EXPECT_EQ(app.quit(), 0);
}

// A program started in this one's place is given the standard streams and the pipe on which it
// says that it runs, and none of the sockets that the check and the download left open, whether
// it is watched as it starts or simply run once nothing is kept to go back to.
TEST_F(Installing, TheProgramStartedInPlaceIsGivenNoDescriptorButItsOwn) {
  // `ls` runs before the rest of the script and lists the descriptors that it inherited from the
  // shell. The first line of `new_version` lands in the middle, where the shell takes it for a
  // comment.
  const std::string listing = fmt::format("#!/bin/sh\nls -l /proc/self/fd >'{}'\n{}",
                                          (home / "descriptors").native(), new_version);
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched);
    // The second round finds the first round's script at `program`, so the copy must be allowed to
    // overwrite it.
    std::filesystem::copy_file(Driver::built_program(), program,
                               std::filesystem::copy_options::overwrite_existing);
    host.publish_release("2.0.1", signed_for(listing, "2.0.1"), listing);
    Driver app = launch(configured(), program);
    app.ok("update_download", json::Object{{"rid", app.ok("update_check")["rid"]}});
    EXPECT_EQ(app.ok("update_install"), json::Value());
    // Without a kept program there is nothing to go back to, so the restart runs the new one
    // without watching it.
    if (!watched) std::filesystem::remove(updater::kept_previous(program));
    EXPECT_EQ(app.ok("update_relaunch"), json::Value());
    // The script prints this after `ls` has finished, so the list is complete when it is read.
    EXPECT_EQ(app.next_event("relaunched"), "2.0.1");

    // Each line "... N -> what"; the listing's own folder is the one that ls opened.
    const std::string listed = must(files::read_text(home / "descriptors"));
    std::vector<std::string> given;
    for (const std::string_view line : text::split(listed, '\n')) {
      const std::size_t arrow = line.find(" -> ");
      // Skips lines without an arrow, such as the total, and the folder that `ls` has open to
      // read, whose path contains "/fd".
      if (arrow == std::string_view::npos || line.substr(arrow).contains("/fd")) continue;
      // For "… 00:00 3 -> pipe:[71]" the arrow is found at the space after 3, the search backwards
      // stops at the space before it, and `fd` becomes "3". Cutting `what` at the colon leaves
      // "pipe", so the entry is "3 pipe".
      const std::size_t number = line.rfind(' ', arrow - 1) + 1;
      const std::string_view fd = line.substr(number, arrow - number);
      const std::string_view what = line.substr(arrow + 4);
      if (fd == "0" || fd == "1" || fd == "2") continue;
      given.push_back(fmt::format("{} {}", fd, what.substr(0, what.find(':'))));
    }
    // A watched program has the pipe as descriptor 3; an unwatched one has nothing beyond the
    // standard streams.
    EXPECT_EQ(given, watched ? std::vector<std::string>{"3 pipe"} : std::vector<std::string>{});
    app.kill();
  }
}

// An update installed over the program, without the restart that watches it start: the user
// quits, and the desktop launches whatever is in place.
class Relaunching : public Installing {
 protected:
  // The order matters: the copy and its digest are taken before the installed file is changed, so
  // `previous` describes the kept program and `updated` the one in place.
  Relaunching() {
    std::filesystem::copy_file(program, updater::kept_previous(program));
    previous = installed();
    // The stream is a temporary that closes at the end of this statement, so the next line reads
    // the appended text too. Bytes after the end of an executable do not keep it from running.
    std::ofstream(program, std::ios::app) << "\n# 2.0.1\n";  // Still a program, but another.
    updated = installed();
  }
  // Waits up to about 20 seconds for the mark that a launch leaves when it begins a trial.
  bool trial_begun() const {
    for (int wait = 0; wait < 2000; ++wait) {
      if (std::filesystem::exists(updater::trial_mark(program))) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // True while either file is left, so a test that expects false proves that both the kept program
  // and the mark are gone.
  bool kept() const {
    return std::filesystem::exists(updater::kept_previous(program)) ||
           std::filesystem::exists(updater::trial_mark(program));
  }

  std::string previous;
  std::string updated;
};

TEST_F(Relaunching, AProgramWhosePageCameUpIsKept) {
  {
    Driver app = launch(configured(), program);
    EXPECT_EQ(app.ok("update_status")["undone"], false);
    EXPECT_EQ(app.quit(), 0);
  }
  EXPECT_FALSE(kept()) << "the previous program stays after the update has run";
  // With neither file left, the second launch is an ordinary one and must not undo an update that
  // worked.
  Driver again = launch(configured(), program);
  EXPECT_EQ(again.ok("update_status")["undone"], false);
  EXPECT_EQ(again.quit(), 0);
  EXPECT_EQ(installed(), updated);
}

TEST_F(Relaunching, AProgramThatNeverCameUpIsUndoneAtTheNextLaunch) {
  {
    Driver app = launch(configured(), program);
    // Killed before the mark exists, the program would leave no sign of a launch, and the next one
    // would count as the first trial instead of undoing the update.
    ASSERT_TRUE(trial_begun());
    app.kill();  // As a program that fails before its page is up.
  }
  Driver again = launch(configured(), program);
  EXPECT_EQ(again.ok("update_status")["undone"], true);
  // The digest is that of the kept copy, so the restored program is the earlier one byte for byte.
  EXPECT_EQ(installed(), previous);
  EXPECT_FALSE(kept());
  EXPECT_EQ(again.quit(), 0);
  // Undone once: the launch after that is an ordinary one.
  Driver later = launch(configured(), program);
  EXPECT_EQ(later.ok("update_status")["undone"], false);
  EXPECT_EQ(later.quit(), 0);
}

TEST_F(Relaunching, APreviousProgramThatCannotBePutBackIsSaidAndTheUpdateRunsOn) {
  // Where the previous program was kept, something that cannot be renamed over a program.
  std::filesystem::remove(updater::kept_previous(program));
  // Writing a file below that path makes the kept program's place a folder, and a folder cannot be
  // renamed over a file. The names are spelled out here, so they must agree with `kept_previous`
  // and `trial_mark`.
  home.write("app/vorlen-driver.previous/in-the-way", "");
  // The mark makes this launch look like the one after a trial that did not end, which is when
  // putting back is tried.
  home.write("app/vorlen-driver.on-trial", "");
  const Path log = home / "driver.log";
  Driver app(
      home.path(),
      {.settings = configured(), .server = &host.server, .program = program, .error_log = log});
  // Nothing was put back, so the program must not claim that the update was undone.
  EXPECT_EQ(app.ok("update_status")["undone"], false);
  EXPECT_EQ(app.quit(), 0);
  // Read after quitting, when the program has finished writing its log.
  EXPECT_TRUE(must(files::read_text(log)).contains("native=previous_app_not_restored"));
  EXPECT_EQ(installed(), updated);
}

TEST_F(Installing, ChangesNothingForAnOlderTamperedOrUnsignedRelease) {
  const std::string bytes(new_version);
  const std::string before = installed();
  Driver app = launch(configured(), program);
  // Nothing is installed while the user is culling, and the lock is left alone.
  app.ok("cull_activity_ping");
  EXPECT_EQ(app.ok("update_status")["busy"], true);
  EXPECT_EQ(app.error("update_install"), json::Value("finish current work before installing"));
  EXPECT_FALSE(home.exists(".local/share/app.vorlen.desktop-v2/install-rename.lock"));
  app.ok("cull_activity_stop");
  // The running build is 2.0.0-beta.13, so these are the same version, an earlier beta and an
  // older release. All are signed correctly, and still none is offered.
  for (const char* version : {"2.0.0-beta.13", "2.0.0-beta.12", "1.9.0"}) {
    host.publish_release(version, signed_for(bytes, version), bytes);
    EXPECT_EQ(app.ok("update_check"), json::Value()) << version;
  }
  // By semantic versioning a release comes after its own betas, so 2.0.0 is newer than
  // 2.0.0-beta.13.
  host.publish_release("2.0.0", signed_for(bytes, "2.0.0"), bytes);
  EXPECT_EQ(app.ok("update_check")["version"], "2.0.0");
  const testing::MinisignKey stranger;
  // Each case is offered as 2.0.1 in the manifest; what differs is the signature or the bytes
  // served.
  const struct {
    std::string name, signature, served;
  } refused[] = {
      {"tampered", signed_for(bytes, "2.0.1"), bytes + "rm -rf ~\n"},
      {"unsigned", "", bytes},
      {"signed by another key", stranger.sign(bytes), bytes},
      {"signed the legacy way",
       update_key.sign(bytes, fmt::format("vorlen 2.0.1 {}", updater::platform_key()), true),
       bytes},
      // Signed, but for what the feed does not claim: an older build, or another processor's.
      {"signed for an older version", signed_for(bytes, "1.9.0"), bytes},
      {"signed for a version the build has", signed_for(bytes, "2.0.0-beta.13"), bytes},
      {"signed for another platform", signed_for(bytes, "2.0.1", "linux-riscv64"), bytes},
      {"signed for nothing named", update_key.sign(bytes, "published"), bytes},
  };
  for (const auto& entry : refused) {
    host.publish_release("2.0.1", entry.signature, entry.served);
    // The check still offers the release, since the signature is not examined until the download.
    // Each round needs a new check to get a `rid` for the manifest just published.
    const json::Value rid = app.ok("update_check")["rid"];
    EXPECT_EQ(app.error("update_download", json::Object{{"rid", rid}}),
              json::Value("update download failed"))
        << entry.name;
    // A refused download leaves nothing staged that a later install could pick up.
    EXPECT_EQ(app.error("update_install"), json::Value("update unavailable")) << entry.name;
  }
  // A `rid` that no check gave out.
  EXPECT_EQ(app.error("update_download", R"({"rid": 999})"), json::Value("update unavailable"));

  // Signed, but no program.
  host.publish_release("2.0.1", signed_for("PK not a program", "2.0.1"), "PK not a program");
  const json::Value rid = app.ok("update_check")["rid"];
  // The signature matches these bytes, so the download is accepted and the refusal must come from
  // the install.
  app.ok("update_download", json::Object{{"rid", rid}});
  EXPECT_EQ(app.error("update_install"), json::Value("update install archive invalid"));
  // After all the refusals above, the installed file is still the one from the start.
  EXPECT_EQ(installed(), before);
}

TEST_F(Installing, DownloadsOneReleaseAtATime) {
  host.publish_release("2.0.1", signed_for(new_version, "2.0.1"), std::string(new_version));
  Driver app = launch(configured(), program);
  const json::Value rid = app.ok("update_check")["rid"];
  // Set after the check, and for the release's path alone, so that just the download is kept
  // waiting.
  host.hold("/releases/2.0.1");
  // Sent without waiting for the answer, which cannot come before `release`.
  const std::uint64_t first =
      app.send({{"invoke", "update_download"}, {"args", json::Object{{"rid", rid}}}});
  // Once the server has seen the request the first download is certainly under way, so the second
  // cannot overtake it.
  host.server.await([](const auto& request) { return request.path == "/releases/2.0.1"; });
  EXPECT_EQ(app.error("update_download", json::Object{{"rid", rid}}),
            json::Value("update download in progress"));
  host.release();
  EXPECT_TRUE(app.await(first));
  // The refused second download has not disturbed the first, whose bytes are staged and install.
  EXPECT_EQ(app.ok("update_install"), json::Value());
}

TEST_F(Installing, LeavesAFolderItMayNotWriteAsItWas) {
  // Root obeys permissions only without these capabilities.
  const std::string_view obeying =
      geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  // With `exec` the program takes the shell's place under the same process id, and "$@" hands on
  // the arguments as they came.
  const std::string wrapper =
      fmt::format("#!/bin/sh\nexec {}{} \"$@\"\n", obeying, program.native());
  home.write("run-driver", wrapper);
  std::filesystem::permissions(home / "run-driver", std::filesystem::perms::owner_all);
  host.publish_release("2.0.1", signed_for(new_version, "2.0.1"), std::string(new_version));
  const std::string before = installed();
  // The folder can still be listed and the program in it started, but no file can be created or
  // renamed there, which is what an installation needs.
  std::filesystem::permissions(
      home / "app", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    Driver app = launch(configured(), home / "run-driver");
    const json::Value rid = app.ok("update_check")["rid"];
    app.ok("update_download", json::Object{{"rid", rid}});
    EXPECT_EQ(app.error("update_install"), json::Value("update install permission denied"));
    // The download stays staged for another try.
    EXPECT_EQ(app.error("update_install"), json::Value("update install permission denied"));
  }
  // Given back so that the temporary folder can be removed at the end.
  std::filesystem::permissions(home / "app", std::filesystem::perms::owner_all);
  EXPECT_EQ(installed(), before);
}

TEST(UpdaterConfiguration, NamesExactlyTheBetaAddress) {
  bridge::BuildSettings settings{.update_host = "updates.vorlen.test", .update_key = "key"};
  const json::Object configured = update_ipc::plugin_configuration(settings);
  EXPECT_TRUE(update_ipc::endpoint_configured(configured, settings));
  // The shape in which the configuration names its addresses: `{"updater": {"endpoints": […]}}`.
  const auto with_endpoints = [](json::Array endpoints) {
    return json::Object{{"updater", json::Object{{"endpoints", std::move(endpoints)}}}};
  };
  const std::string beta = "https://updates.vorlen.test/beta/k1/latest.json";
  // The beta address must be there once and alone: no updater, an empty list, the address twice
  // and another channel's address are all refused.
  for (const json::Object& other :
       {json::Object{}, with_endpoints({}), with_endpoints({beta, beta}),
        with_endpoints({"https://updates.vorlen.test/stable/k1/latest.json"})}) {
    EXPECT_FALSE(update_ipc::endpoint_configured(other, settings)) << json::to_text(other);
  }
  // A host without an update key gives no configuration at all, as a download could not be
  // verified.
  EXPECT_TRUE(update_ipc::plugin_configuration({.update_host = "updates.vorlen.test"}).empty());
}

// The install checks again what the download checked, so bytes kept from an earlier offer are
// installed only for the version and platform that they are signed for.
TEST(Updater, InstallsOnlyWhatIsSignedForTheOfferedVersionOnThisPlatform) {
  const testing::TempDir folder;
  folder.write("vorlen", std::string_view("old"));
  const testing::MinisignKey key;
  const std::string bytes(new_version);
  const updater::Updater updater{"", key.public_line()};
  // Signs the same bytes with the right key for each case, so the signature itself holds and the
  // comment or the version decides the outcome.
  const auto offer = [&](std::string version, std::string comment) {
    return updater::Update{.current_version = "2.0.0",
                           .version = std::move(version),
                           .signature = key.sign(bytes, comment)};
  };
  const std::string platform(updater::platform_key());
  // In the third case the comment agrees with the offer, but 2.0.0 is not newer than the running
  // 2.0.0. In the last one the first three words are right and the extra word alone refuses it.
  const struct {
    std::string name;
    updater::Update update;
  } refused[] = {
      {"older than the offer", offer("2.0.1", "vorlen 2.0.0-rc.1 " + platform)},
      {"newer than the offer", offer("2.0.1", "vorlen 2.0.2 " + platform)},
      {"as old as the build", offer("2.0.0", "vorlen 2.0.0 " + platform)},
      {"for another platform", offer("2.0.1", "vorlen 2.0.1 linux-riscv64")},
      {"for another program", offer("2.0.1", "other 2.0.1 " + platform)},
      {"with more words", offer("2.0.1", "vorlen 2.0.1 " + platform + " extra")},
  };
  for (const auto& entry : refused) {
    const auto installed = updater.install(entry.update, ByteView(bytes), folder / "vorlen");
    // Stops the test here, because the next line reads an error that a successful result would not
    // have.
    ASSERT_FALSE(installed) << entry.name;
    EXPECT_EQ(installed.error().failure, updater::Failure::signature) << entry.name;
  }
  // None of the refused calls touched the target; the accepted one below then replaces it.
  EXPECT_EQ(folder.read("vorlen"), "old");
  testing::must(updater.install(offer("2.0.1", "vorlen 2.0.1 " + platform), ByteView(bytes),
                                folder / "vorlen"));
  EXPECT_EQ(folder.read("vorlen"), bytes);
}

TEST(InstallError, SaysWhatStoppedTheInstallation) {
  using update_ipc::UpdateError;
  // The errors differ in their kind alone, so the kind must decide the message.
  const auto io = [](IoErrorKind kind) {
    return updater::UpdaterError{updater::Failure::io, IoError{kind, "", 13}};
  };
  EXPECT_EQ(update_ipc::install_error(io(IoErrorKind::permission_denied)),
            UpdateError::install_permission_denied);
  // A read-only file system is reported to the user like missing permission.
  EXPECT_EQ(update_ipc::install_error(io(IoErrorKind::read_only)),
            UpdateError::install_permission_denied);
  EXPECT_EQ(update_ipc::install_error(io(IoErrorKind::storage_full)),
            UpdateError::install_disk_full);
  EXPECT_EQ(update_ipc::install_error(io(IoErrorKind::not_found)),
            UpdateError::install_file_missing);
  // A failure without an input or output error falls back to the general message.
  EXPECT_EQ(update_ipc::install_error({updater::Failure::signature}), UpdateError::install_failed);
  EXPECT_EQ(classify(UpdateError::install_invalid_archive),
            Failure::defect(ErrorCode::corrupt_data));
}

// Puts the messages, already joined by commas, into the feed's envelope: for "A,B" the list is
// [A,B]. The doubled braces are literal ones to the formatter.
std::string feed(std::string_view messages) {
  return fmt::format(R"({{"schema":1,"messages":[{}]}})", messages);
}

// Has no targeting, so it is shown everywhere. Its actions are used by position: 0 opens an
// address, 1 names something for the page to do.
constexpr std::string_view notice =
    R"({"id":"n1","kind":"notice","title":"Cards","body":"Eject before pulling.","priority":5,)"
    R"("image":"https://cdn.vorlen.test/n1.png",)"
    R"("actions":[{"type":"url","label":"Read more","url":"https://vorlen.test/cards"},)"
    R"({"type":"app","label":"Settings","action":"open_settings"}]})";
// Meant for Linux on the beta channel, which is where these tests run, as beta is the channel of a
// new home folder. It has no image.
constexpr std::string_view whats_new =
    R"({"id":"w1","kind":"whats_new","title":"Faster culling","body":"Decide faster.",)"
    R"("targeting":{"platforms":["linux"],"channels":["beta"]}})";
// Signed along with the others but meant for another platform, so it must be left out of the
// snapshot.
constexpr std::string_view elsewhere =
    R"({"id":"x1","kind":"changelog","title":"Mac only","body":"-",)"
    R"("targeting":{"platforms":["macos"]}})";

TEST_F(Updates, ACrashReportCarriesTheStepThatFailed) {
  json::Object settings = configured();
  for (auto& member : testing::collector_settings()) settings.push_back(member);
  // The driver is a temporary and ends with this statement. The consent stays in the home folder
  // for the launch below.
  launch(settings).ok("telemetry_set_consent", R"({"consent": {"analytics": false,
                                                   "error_reports": true, "timings": false}})");
  // The next launch has the user's leave from its start, when the feed is first fetched.
  Driver app = launch(settings);
  // Counts over both launches, as the host keeps running between them.
  const auto feed_requests = [&] { return host.count("/content/k1/messages.json"); };
  while (feed_requests() < 2) std::this_thread::sleep_for(10ms);
  // Gives the program time to record the failed fetch, so that the report raised next can carry it
  // as an earlier step.
  std::this_thread::sleep_for(1s);  // The answer, a 404, is a failure to fetch.
  app.ok("telemetry_ui_error", R"({"input": {"name": "Error", "context": {"kind":
      "react_render_error", "boundary": "grid"}, "frames": []}})");
  // Picks out the report by a word from the error sent above, since other requests reach the same
  // server.
  const std::string report =
      host.server.await([](const auto& request) { return request.body.contains("boundary"); }).body;
  EXPECT_NE(report.find(R"("category":"content")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("message":"fetch")"), std::string::npos) << report;
}

TEST_F(Updates, ReportsWhatTheUserDidWithAMessageOfTheFeed) {
  json::Object settings = configured();
  for (auto& member : testing::collector_settings()) settings.push_back(member);
  host.publish_feed(feed(notice), feed_key);
  Driver app = launch(settings);
  app.ok("telemetry_set_consent", R"({"consent": {"analytics": true, "error_reports": false,
                                                   "timings": false}})");
  // The first event comes at launch, as it does without a host; the second follows once the feed
  // has been fetched. The message can be dismissed after that.
  app.next_event("content-changed");
  app.next_event("content-changed");
  app.ok("content_interact", R"({"id": "n1", "interaction": "dismissed", "automatic": false})");
  // Waits for the request that names a message event, as the report is sent some time after the
  // command returns.
  const std::string sent =
      host.server.await([](const auto& request) { return request.body.contains("message_"); }).body;
  EXPECT_NE(sent.find(R"("message_id":"n1")"), std::string::npos) << sent;
  EXPECT_NE(sent.find("message_dismissed"), std::string::npos) << sent;
}

TEST_F(Updates, ShowsTheSignedFeedAndIgnoresAForgedOne) {
  host.publish_feed(feed(fmt::format("{},{},{}", notice, whats_new, elsewhere)), feed_key);
  {
    Driver app = launch();
    app.next_event("content-changed");
    app.next_event("content-changed");
    const json::Value snapshot = app.ok("content_snapshot");
    // Two of the three messages are left, the one for macOS being dropped. The test stops here if
    // not, since the lines below index into the list.
    ASSERT_EQ(snapshot["messages"].as_array()->size(), 2);
    const json::Value& first = snapshot["messages"][0];
    EXPECT_EQ(first["message"]["id"], "n1");
    const std::string key = content::image_key("https://cdn.vorlen.test/n1.png");
    // The page gets a path made from the image's address instead of the address itself, so it
    // loads the picture through the program.
    EXPECT_EQ(first["imagePath"], "/content/" + key);
    EXPECT_EQ(snapshot["messages"][1]["imagePath"], json::Value());

    const json::Value image = app.fetch("vrn://localhost/content/" + key, home / "image");
    EXPECT_EQ(image["status"], 200);
    EXPECT_EQ(image["headers"]["Content-Type"], "image/png");
    EXPECT_EQ(image["headers"]["Cache-Control"], "no-store");
    EXPECT_EQ(home.read("image"), png);
    // A key must match exactly: the same key in capitals is not found, nor is one with its first
    // character missing.
    EXPECT_EQ(app.fetch("vrn://localhost/content/" + text::ascii_upper(key))["status"], 404);
    EXPECT_EQ(app.fetch("vrn://localhost/content/" + key.substr(1))["status"], 404);

    const auto interact = [&](std::string_view id, std::string_view what, bool automatic) {
      return app.invoke("content_interact",
                        json::Object{{"id", id}, {"interaction", what}, {"automatic", automatic}});
    };
    // A claim succeeds once; the second one is told false, so a message is not opened by itself
    // twice.
    EXPECT_EQ(must(interact("w1", "claim", true)), true);
    EXPECT_EQ(must(interact("w1", "claim", true)), false);
    EXPECT_EQ(must(interact("n1", "shown", true)), true);
    // Unlike a claim, showing may be repeated as long as the message has not been dismissed.
    EXPECT_EQ(must(interact("n1", "shown", true)), true);
    // Clears events left by the calls above, so that the next one taken belongs to the dismissal.
    app.take_events("content-changed");
    EXPECT_EQ(must(interact("n1", "dismissed", false)), true);
    app.next_event("content-changed");
    // After the dismissal an automatic showing is turned down with false, which is an answer and
    // not an error.
    EXPECT_EQ(must(interact("n1", "shown", true)), false);
    // The message is in the signed feed but not meant for this platform, so acting on it fails.
    EXPECT_FALSE(interact("x1", "dismissed", false));
    EXPECT_EQ(
        app.error("content_interact",
                  R"({"id": "gone", "interaction": "shown", "automatic": false})"),
        parse_json(
            R"({"code": "unavailable", "message": "Messages are unavailable. Try again later."})"));

    // An app action is handed back by name for the page to carry out; the address at index 0 is
    // opened through the desktop instead and returns null.
    EXPECT_EQ(app.ok("content_action", R"({"id": "n1", "index": 1})"), "open_settings");
    EXPECT_EQ(app.ok("content_action", R"({"id": "n1", "index": 0})"), json::Value());
    EXPECT_EQ(app.next_event("desktop")["target"], "https://vorlen.test/cards");
    // The notice has two actions, so index 2 is past the end.
    EXPECT_FALSE(app.invoke("content_action", R"({"id": "n1", "index": 2})"));
    // A dismissed message stays in the snapshot and is marked there.
    const json::Value seen = app.ok("content_snapshot")["messages"][0];
    EXPECT_EQ(seen["seen"], true);
    EXPECT_EQ(seen["dismissed"], true);
  }

  // The next launch finds a forged feed: it keeps the one it had.
  const testing::MinisignKey forger;
  // Well formed and signed, but with a key that the program does not know, so the signature alone
  // gives it away.
  host.publish_feed(feed(R"({"id":"f1","kind":"notice","title":"Update now","body":"Run this."})"),
                    forger);
  // Taken before the launch, because the host has already counted the requests of the first one.
  const std::size_t signatures = host.count("/content/k1/messages.json.sig");
  Driver app = launch();
  app.next_event("content-changed");
  // The signature has been asked for again once the count changes, so the program is about to
  // judge the new feed; the pause that follows leaves it time to do so.
  while (host.count("/content/k1/messages.json.sig") == signatures)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  const json::Value snapshot = app.ok("content_snapshot");
  ASSERT_EQ(snapshot["messages"].as_array()->size(), 2);
  EXPECT_EQ(snapshot["messages"][0]["message"]["id"], "n1");
  EXPECT_EQ(app.quit(), 0);
  // The event at launch was taken above. Another would mean that the forged feed had changed what
  // is shown.
  EXPECT_TRUE(app.take_events("content-changed").empty());
}

}  // namespace
}  // namespace vorlen
