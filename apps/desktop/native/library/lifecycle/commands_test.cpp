/*
 * Checks the library commands through a `Driver`, which runs the application on a temporary home
 * and returns the JSON that it answers with. State passes from one run to the next only through
 * files in that home, so a second `Driver` on it stands for the next launch, or for a rival
 * process while the first still runs. Opening takes two steps: one command settles the folder,
 * then `library_create` or `library_open` acts on it. Most failures are checked by their code or
 * kind, and by the message where the user depends on its words.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <thread>

#include "testing/driven_catalog.h"
#include "testing/driver.h"
#include "testing/small_disk.h"
#include "testing/test_catalog.h"

namespace vorlen::library {
namespace {

namespace fs = std::filesystem;
using testing::Driver;
using ::testing::ElementsAre;
using testing::must;
using testing::parse_json;

// `opening` counts the libraries that this run of the application has opened.
json::Value ready(std::string_view label, int opening = 1) {
  // Tests compare the whole status with this object, so a wrong label or a wrong count fails as
  // surely as a wrong kind.
  return json::Object{{"kind", "ready"}, {"label", label}, {"opening", opening}};
}

// The pick comes first because the command takes no path: it answers with whatever the folder
// dialog was told to return.
void choose(Driver& app, const Path& folder) {
  app.pick(folder);
  app.ok("library_choose_folder");
}

struct LibraryCommands : ::testing::Test {
  testing::TempDir home;

  // Stands for an earlier run that left `folder` as its last library. The spaces around the name
  // are deliberate: the status must say "Last", which shows that a stored label is trimmed when it
  // is read.
  void remember(const Path& folder) const {
    home.write(Driver::data_folder(home.path()) / "last_library.json",
               json::to_text(json::Object{{"path", folder.native()}, {"name", " Last "}}));
  }
};

// Where drives led is remembered so that a folder is refused while its drive is away; a file of
// it that could not be read is said on the first screen, where libraries are chosen. A folder in
// its place cannot be read even by root.
TEST_F(LibraryCommands, TheWelcomeSaysWhenWhereDrivesLedCannotBeRead) {
  const Path remembered = Driver::data_folder(home.path()) / "v1_paths.json";
  {
    // A run without the file comes first, to show that a missing one is no cause for a notice. The
    // block ends this run before the next one starts on the same home.
    Driver plain(home.path());
    EXPECT_EQ(settled_status(plain), parse_json(R"({"kind": "welcome"})"));
    EXPECT_EQ(plain.ok("library_remembered_paths_notice"), json::Value());
  }
  std::filesystem::create_directories(remembered);
  Driver app(home.path());
  const json::Value status = settled_status(app);
  EXPECT_EQ(status["kind"], "welcome");
  // A notice that is missing or not a string becomes an empty text here, so the test fails on the
  // comparison instead of dereferencing null.
  EXPECT_THAT(status["notice"].as_string() ? *status["notice"].as_string() : "",
              ::testing::HasSubstr("could not read the places it remembers for your drives, in " +
                                   remembered.native()));
  // Settings says it too, also once a library is open.
  app.ok("library_default_folder");
  EXPECT_EQ(app.ok("library_create", R"({"name": "Trip"})")["kind"], "ready");
  EXPECT_EQ(app.ok("library_remembered_paths_notice"), status["notice"]);
}

TEST_F(LibraryCommands, ALibraryIsCreatedAndReopensAfterAQuitOrACrash) {
  home.dir("Pictures");
  Driver first(home.path());
  EXPECT_EQ(settled_status(first)["kind"], "welcome");
  // Both commands need something that a fresh home lacks, a chosen folder and a remembered
  // library, and each says which.
  EXPECT_EQ(first.error("library_open")["message"], "Choose a library folder first.");
  EXPECT_EQ(first.error("library_retry")["message"], "There is no remembered library.");
  // An empty pick is a dialog closed without a choice. It answers null, which is not an error.
  first.pick(std::nullopt);
  EXPECT_TRUE(first.ok("library_choose_folder").is_null());
  EXPECT_EQ(first.ok("library_default_folder")["labels"][1], "Pictures");
  // A name is one folder name and never a path, so it cannot lead out of the chosen folder.
  EXPECT_EQ(first.error("library_create", R"({"name": "../x"})")["code"], "invalid_name");
  EXPECT_EQ(first.ok("library_create", R"({"name": " Trip "})"), ready("Trip"));

  // The default folder is asked for again so that the second create has a place to go and can fail
  // only because the name is taken.
  first.ok("library_default_folder");
  EXPECT_EQ(first.error("library_create", R"({"name": "Trip"})")["code"], "exists");
  EXPECT_EQ(first.quit(), 0);
  // The match is exact: after a clean quit neither a working file of the creation nor a side file
  // of SQLite may remain.
  EXPECT_THAT(home.files("Pictures"),
              ElementsAre("Trip/.vorlen-catalog.lock", "Trip/catalog.sqlite"));

  Driver second(home.path());
  EXPECT_EQ(settled_status(second), ready("Trip"));
  // A killed run has no chance to tidy up. The third run must open the library all the same, so
  // what the second left behind may not count as a lock still held.
  second.kill();
  Driver third(home.path());
  EXPECT_EQ(settled_status(third), ready("Trip"));
}

// The default folder is looked for on a drive that may be slow to wake; a folder chosen meanwhile
// is where the library goes.
TEST_F(LibraryCommands, AFolderChosenWhileTheDefaultIsLookedForStays) {
  home.dir("Pictures");
  home.dir("Elsewhere");
  Driver app(home.path());
  settled_status(app);
  must(app.await(app.send({{"slow_drive", json::Object{{"path", (home / "Pictures").native()}}}})));
  // `send` returns without waiting for the answer, which is collected further down, once the other
  // folder has been chosen.
  const std::uint64_t looked_for = app.send({{"invoke", "library_default_folder"}});
  // The choice has to fall inside the lookup. Without this wait it could come before the lookup
  // touched the drive, and the test would pass without any overlap.
  must(app.await(app.send({{"slow_drive_reached", 10}})));
  choose(app, home / "Elsewhere");
  must(app.await(app.send({{"slow_drive", nullptr}})));
  // The late answer already names the chosen folder, so the page does not show a default that is
  // no longer in force.
  EXPECT_EQ(must(app.await(looked_for))["labels"].as_array()->back(), "Elsewhere");

  EXPECT_EQ(app.ok("library_create", R"({"name": "Trip"})"), ready("Trip"));
  EXPECT_THAT(home.files("Elsewhere"), ::testing::Contains("Trip/catalog.sqlite"));
  EXPECT_EQ(home.files("Pictures"), std::vector<std::string>());
}

// A crash leaves the temporaries of its durable writes behind, and the next start and opening
// clear away those of this program, however large, and nothing else.
TEST_F(LibraryCommands, TemporariesOfACrashGoWhenTheirFolderIsNextOpened) {
  const std::string crashed = ".vorlen-" + std::string(32, '7') + ".tmp";
  // One name differs from ours only by a word after the prefix, the other shares only the ending.
  // Clearing by prefix or by ending alone would delete one of them.
  const std::vector<std::string> not_ours = {".vorlen-partial-" + std::string(32, '7') + ".tmp",
                                             "notes.tmp"};
  home.dir("Pictures");
  {
    Driver first(home.path());
    settled_status(first);
    first.ok("library_default_folder");
    first.ok("library_create", R"({"name": "Trip"})");
  }
  const Path data = Driver::data_folder(home.path());
  // The library, a folder inside it and the application's own data folder: the first two are
  // cleared when the library opens, the last belongs to the application itself.
  const std::vector<Path> folders = {"Pictures/Trip", "Pictures/Trip/handoff-manifests", data};
  for (const Path& folder : folders) {
    // A full mebibyte, 1 << 20 bytes, so that size is no reason to spare a leftover.
    home.write(folder / crashed, Bytes(1 << 20, 0));
    for (const std::string& name : not_ours) home.write(folder / name, "kept");
  }

  Driver second(home.path());
  EXPECT_EQ(settled_status(second), ready("Trip"));
  for (const Path& folder : folders) {
    EXPECT_FALSE(fs::exists(home / folder / crashed)) << folder;
    for (const std::string& name : not_ours) EXPECT_TRUE(fs::exists(home / folder / name));
  }
}

// The lock belongs to a process and follows the library that it has open. The first run may
// therefore open A again, and A becomes free for the second only when the first opens B.
TEST_F(LibraryCommands, ASecondProcessIsRefusedUntilTheFirstMovesOn) {
  for (const char* name : {"A", "B"}) testing::create_library(home / name);
  remember(home / "A");
  Driver first(home.path());
  EXPECT_EQ(settled_status(first), ready("Last"));
  Driver second(home.path());
  EXPECT_EQ(settled_status(second), parse_json(R"({"kind": "lock_refused",
      "message": "This library is open in another Vorlen app. Quit it there, then try again.", "refusal": "in_use"})"));
  EXPECT_EQ(second.error("library_retry")["code"], "library_in_use");

  choose(first, home / "A");
  // The label now comes from the folder chosen, no longer from the remembered name, and `opening`
  // stays at 1 because the same library was open already.
  EXPECT_EQ(first.ok("library_open"), ready("A")) << "its own lock is no obstacle";
  choose(first, home / "B");
  EXPECT_EQ(first.ok("library_open"), ready("B", 2));
  // A retry in the running process is enough; the second run need not be started again.
  EXPECT_EQ(second.ok("library_retry"), ready("Last"));
}

TEST_F(LibraryCommands, ALibraryOfAnotherAccountSaysSoAndLetsTheUserMoveOn) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  for (const char* name : {"Theirs", "Mine"}) testing::create_library(home / name);
  // Another account's, readable by all; root obeys its permissions only without these.
  for (const auto& entry : fs::recursive_directory_iterator(home / "Theirs")) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown((home / "Theirs").c_str(), 65534, 65534), 0);
  // Root passes permission checks by these two capabilities. Taking them out of the bounding set
  // before `exec` means that the driver starts without them, and `exec` keeps it the same process
  // that the test started.
  home.write("run-driver", fmt::format("#!/bin/sh\nexec setpriv --bounding-set=-dac_override,"
                                       "-dac_read_search {} \"$@\"\n",
                                       Driver::built_program().native()));
  fs::permissions(home / "run-driver", fs::perms::owner_all);
  remember(home / "Theirs");

  Driver app(home.path(), {.program = home / "run-driver"});
  const json::Value refused = settled_status(app);
  EXPECT_EQ(refused["kind"], "lock_refused");
  EXPECT_EQ(refused["refusal"], "not_writable");
  EXPECT_THAT(*refused["message"].as_string(), ::testing::HasSubstr("this account may not"));
  // A retry changes nothing; another library opens.
  EXPECT_EQ(app.error("library_retry")["code"], "lock_unavailable");
  choose(app, home / "Mine");
  EXPECT_EQ(app.ok("library_open"), ready("Mine"));
}

// Not another account's folder, so not a matter of asking its owner for access.
TEST_F(LibraryCommands, ALibraryOnADriveMountedReadOnlySaysSoAndOpensOnceItIsWritable) {
  const testing::SmallDisk drive(std::uint64_t{8} << 20);
  if (!drive.mounted()) GTEST_SKIP() << "mounting a drive needs root";
  testing::create_library(drive / "Trip");
  remember(drive / "Trip");
  // The library is made and remembered while the drive can still be written, so the refusal can
  // come only from the mount.
  ASSERT_TRUE(drive.set_read_only(true));

  Driver app(home.path());
  const json::Value refused = settled_status(app);
  EXPECT_EQ(refused["kind"], "lock_refused");
  EXPECT_EQ(refused["refusal"], "read_only");
  EXPECT_THAT(*refused["message"].as_string(), ::testing::HasSubstr("its drive is read-only"));
  EXPECT_EQ(app.error("library_retry")["code"], "lock_unavailable");
  // Only the mount changes between the two retries, and the same run then opens the library.
  ASSERT_TRUE(drive.set_read_only(false));
  EXPECT_EQ(app.ok("library_retry"), ready("Last"));
}

TEST_F(LibraryCommands, EachFailureToReopenShowsItsCauseAndTouchesNothing) {
  home.dir("empty");
  // These two fail at the file itself: one is plain text, the other ends after 15 bytes, well
  // inside the 100 bytes of a SQLite header.
  home.write("text/catalog.sqlite", std::string(200, 'x'));
  home.write("short/catalog.sqlite", "SQLite format 3");
  home.write("old/vorlen.db", "");
  must(testing::create_library(home / "newer").execute_batch("PRAGMA user_version = 99"));
  testing::create_library(home / "whole");
  // The 100 bytes kept are the whole SQLite header, so the file passes for a database until its
  // pages are read. With the 8092 bytes of filler it is 8192 bytes long. It has to be copied from
  // "whole" after that one is created.
  home.write("damaged/catalog.sqlite",
             home.read("whole/catalog.sqlite").substr(0, 100) + std::string(8092, '\xEE'));
  home.dir("linked");
  // The link leads to a good catalog, so only its being a link can be the reason for the refusal.
  fs::create_symlink(home / "whole/catalog.sqlite", home / "linked/catalog.sqlite");
  // This turns "whole" into a case of its own: its catalog is good, but its backups would be
  // written through a link.
  fs::create_symlink(home / "empty", home / "whole/backups");

  const std::vector<std::pair<Path, std::string_view>> cases = {
      {"gone", "not_found"},       {"empty", "not_found"},
      {"text", "unreadable"},      {"short", "unreadable"},
      {"old", "unreadable"},       {"linked", "unreadable"},
      {"whole", "unreadable"},     {"damaged", "damaged"},
      {"newer", "needs_recovery"}, {"/mnt/Vorlen test drive/Library", "catalog_offline"},
  };
  for (const auto& [folder, cause] : cases) {
    SCOPED_TRACE(folder);
    // A catalog that is not there reads as nothing both before and after, so the comparison also
    // shows that none was created.
    const auto contents = [&] { return files::read_text(home / folder / "catalog.sqlite").ok(); };
    const std::optional<std::string> before = contents();
    remember(home / folder);
    Driver app(home.path());
    const json::Value status = settled_status(app);
    EXPECT_EQ(status["cause"]["kind"], cause);
    // Only the case under `/mnt` is on a drive, and its name is the folder directly below that.
    EXPECT_EQ(status["cause"]["drive"], folder.is_absolute() ? "Vorlen test drive" : json::Value());
    EXPECT_TRUE(contents() == before);
    // A write-ahead log here would mean that the failed opening had begun to work on the database.
    EXPECT_FALSE(home.exists(folder / "catalog.sqlite-wal"));
  }
}

// A folder's row that cannot be read closes that folder only; refusing the library for it would
// leave every shoot out of reach.
TEST_F(LibraryCommands, ALibraryWithAFolderRowThatCannotBeReadStillOpens) {
  // The path is stored as a blob where text is expected, which spoils this one row and leaves the
  // table readable.
  must(testing::create_library(home / "damaged")
           .execute_batch("INSERT INTO roots (uid, kind, path) VALUES ('r1', 'library', X'2F70')"));
  remember(home / "damaged");
  Driver app(home.path());
  const json::Value status = settled_status(app);
  EXPECT_EQ(status, ready("Last")) << json::write(status);
}

// Without its folders a library would open with every photo out of reach, so it is refused.
TEST_F(LibraryCommands, ALibraryWhoseFoldersCannotBeListedIsRefused) {
  // SQLite reports an integer overflow for `abs` of the smallest 64-bit integer. The view thus
  // keeps the name and columns of `roots`, but reading it fails.
  must(testing::create_library(home / "unlisted").execute_batch(R"(
      ALTER TABLE roots RENAME TO kept_roots;
      CREATE VIEW roots AS SELECT * FROM kept_roots WHERE abs(-9223372036854775807 - 1) > 0;)"));
  remember(home / "unlisted");
  Driver app(home.path());
  const json::Value status = settled_status(app);
  EXPECT_EQ(status["kind"], "reopen_failed") << json::write(status);
}

TEST_F(LibraryCommands, WithACloudServiceNothingOpensBeforeSignIn) {
  // Names under `.invalid` never resolve, so no service can be reached. Each command must be
  // refused for want of a sign-in, before it complains of a missing folder.
  Driver app(home.path(), {.settings = {{"cloud_host", "https://cloud.invalid"}}});
  for (const char* command :
       {"library_choose_folder", "library_default_folder", "library_open", "library_retry"}) {
    EXPECT_EQ(app.error(command)["message"], "Sign in before opening a library");
  }
}

}  // namespace
}  // namespace vorlen::library
