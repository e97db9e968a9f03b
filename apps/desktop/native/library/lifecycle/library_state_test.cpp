/*
 * Runs `LibraryState` on real folders in a temporary directory and checks the status it shows and
 * the errors it answers. Interceptors, hanging drives and a replaced mount table play the part of
 * failing disks and network volumes. Where the order of two threads matters, promises hold one of
 * them at a chosen disk call until the test lets it go. Many tests compare the status as JSON,
 * whose `opening` number grows when another library is installed and stays the same when the open
 * one is kept.
 */
#include "native/library/lifecycle/library_state.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "catalog/store/backup.h"
#include "catalog/store/open.h"
#include "files/interceptor.h"
#include "files/locations.h"
#include "native/library/lifecycle/create_library.h"
#include "testing/hanging_drive.h"
#include "testing/power_cut.h"
#include "testing/test_catalog.h"

namespace vorlen::library {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::must;
using testing::must_fail;
using Code = LibraryErrorCode;

// Far longer than any machine needs, for the cases that are not about waiting.
constexpr std::chrono::minutes patience(1);

// The order of the members matters: `env` is built from `temp`, and `state` refers to `catalog`,
// so it is declared last and destroyed first. `state` keeps its own copy of `env`, so a test that
// changes a limit must emplace the state again for the change to count.
struct Lifecycle : ::testing::Test {
  testing::TempDir temp;
  Env env{{"app.vorlen.tests", "test"}, temp / "config", temp / "data", {}, patience, patience};
  CatalogState catalog;
  std::optional<LibraryState> state{std::in_place, catalog, env};

  LibraryResult<LibraryStatus> open(const Path& folder) {
    must(state->select_folder(temp / folder));
    return state->open();
  }
  LibraryResult<LibraryStatus> create(const Path& parent, std::string_view name) {
    // The parent is made first, and the library then goes into a new folder `name` inside it. An
    // empty `parent` means the temporary directory itself.
    temp.dir(parent);
    must(state->select_folder(temp / parent));
    return state->create(name);
  }
  LibraryState::Reopen begin_reopen(const Path& folder) {
    // The result is dropped at once, which lets the library's lock go. Tests that want a library
    // in use keep the result instead.
    testing::create_library(temp / folder);
    // The label "Last" differs from the folder name "last" on purpose: a reopening shows the
    // remembered label, while `open` takes its label from the folder, so the status tells which of
    // them set it.
    must(write_last_library({temp / folder, must(files::DisplayLabel::of("Last"))}, env));
    return must(state->begin_reopen());
  }
  std::string status() const { return json::write(state->status()); }

  // A library made by the version before, whose catalog an opening brings up to date.
  void create_earlier_library(const Path& folder) const {
    const files::Dir dir = must(files::Dir::create_all(temp / folder));
    // Held while the catalog is built and released on return, so that the opening under test can
    // take the lock itself.
    const auto lease = must(catalog::CatalogLease::acquire_in(dir, env.identity));
    must(dir.create_new(catalog::catalog_file_name));
    const catalog::Migrations all = catalog::all_migrations();
    // Leaves out the last migration, so an opening has something to update.
    must(catalog::build_catalog(lease->catalog_path(), all.first(all.size() - 1)));
  }
};

// Holds an upgrade as it backs the catalog up, once it has said how far it is, until released.
class HeldUpgrade {
 public:
  HeldUpgrade()
      : hold_([this, released = released_.get_future().share()](const files::DiskCall& call) {
          if (call.op == files::DiskOp::open &&
              call.path().filename() == catalog::backups_folder_name) {
            // The folder may be opened more than once, but a promise can be set just once: a
            // second `set_value` would throw.
            std::call_once(first_, [&] {
              reached_.set_value();
              released.wait();
            });
          }
          return IoResult<void>();
        }) {}

  // May be called once per object, since a promise gives out its future a single time. The same
  // holds for `release`, which sets one.
  void wait_until_reached() { reached_.get_future().wait(); }
  void release() { released_.set_value(); }

 private:
  // The promises and the flag are declared before `hold_`, whose callback uses them: they exist
  // before it can run, and outlive it.
  std::promise<void> reached_;
  std::promise<void> released_;
  std::once_flag first_;
  files::Interceptor hold_;
};

TEST_F(Lifecycle, AnUnusableMemoryMeansWelcome) {
  // Three memories that cannot be used: an empty file, an object without a name, and one followed
  // by stray text.
  for (const char* stored : {"", R"({"path": "/a"})", R"({"path": "/a", "name": "A"} x)"}) {
    temp.write("config/last_library.json", stored);
    EXPECT_FALSE(state->begin_reopen());
    EXPECT_EQ(status(), R"({"kind":"welcome"})");
  }
  // A name that is no valid label costs the label alone: the path is kept, the label becomes
  // "Library", and the unknown member is ignored.
  temp.write("config/last_library.json", R"({"path": "/a", "name": "a/b", "more": 1})");
  EXPECT_EQ(must(state->begin_reopen()).library.label.text(), "Library");
}

TEST_F(Lifecycle, TheUsersChoiceWinsOverAReopening) {
  const LibraryState::Reopen reopen = begin_reopen("last");
  // Refused because the status is still `reopening`, even though no commit has set `busy`.
  EXPECT_EQ(must_fail(state->retry()).message, "Another library operation is in progress.");
  must(create("", "New"));
  // The reopening was announced as generation 1 and the creation raised it to 2, so this finds
  // itself outdated and installs nothing. That is why "New" has opening 1.
  state->finish_reopen(reopen);
  EXPECT_EQ(status(), R"({"kind":"ready","label":"New","opening":1})");
  EXPECT_EQ(catalog.lease()->folder(), temp / "New");
}

TEST_F(Lifecycle, OpeningTheLibraryThatIsReopeningWaitsForTheReopening) {
  const LibraryState::Reopen reopen = begin_reopen("last");
  // Holds the reopening once it has the library's lock, until the user has asked for it too.
  std::promise<void> locked;
  std::promise<void> resume;
  std::once_flag first;
  const files::Interceptor hold(
      [&, resumed = resume.get_future().share()](const files::DiskCall& call) -> IoResult<void> {
        // The catalog file is opened after the lock is taken, so holding this call keeps the lock
        // in the reopening's hands.
        if (call.op == files::DiskOp::open && call.name == catalog::catalog_file_name) {
          std::call_once(first, [&] {
            locked.set_value();
            resumed.wait();
          });
        }
        return {};
      });
  std::thread reopening([&] { state->finish_reopen(reopen); });
  locked.get_future().wait();

  std::future<LibraryResult<LibraryStatus>> opened =
      std::async(std::launch::async, [&] { return open("last"); });
  // Time enough for the open to trip over the lock that the reopening holds, if it were to.
  opened.wait_for(std::chrono::milliseconds(200));
  // If the open started late and met a reopening already settled, it would give the same answer,
  // so a slow machine does not make this test fail.
  resume.set_value();
  reopening.join();
  // After the wait, `open_existing` finds the library's lease in place and opens nothing anew. The
  // opening therefore stays 1, and just the label changes, from "Last" to "last".
  EXPECT_EQ(json::write(must(opened.get())), R"({"kind":"ready","label":"last","opening":1})");
  EXPECT_EQ(catalog.lease()->folder(), temp / "last");
}

TEST_F(Lifecycle, AFailedChoiceDuringAReopeningLeavesAWayOut) {
  const LibraryState::Reopen reopen = begin_reopen("last");
  temp.dir("empty");
  // `begin_commit` has outdated the reopening by the time this fails, so `finish_reopen` will set
  // no status. `note_failed_commit` must replace `reopening` itself, or `begin_retry` would go on
  // refusing.
  EXPECT_EQ(must_fail(open("empty")).code, Code::not_found);
  state->finish_reopen(reopen);
  EXPECT_EQ(status(), R"({"kind":"reopen_failed","label":"Last","cause":{"kind":"other"}})");
  // The failed choice was not kept as an unfinished commit, so this opens the remembered "last"
  // and not "empty".
  must(state->retry());
}

TEST_F(Lifecycle, AFolderWithoutALibraryIsLeftAsItWas) {
  temp.dir("empty");
  EXPECT_EQ(must_fail(open("empty")).code, Code::not_found);
  // Also shows that the attempt left no lock file of its own behind.
  EXPECT_TRUE(fs::is_empty(temp / "empty"));

  // A lock file that was there already may be another's, and stays.
  temp.write("locked/.vorlen-catalog.lock", "");
  EXPECT_EQ(must_fail(open("locked")).code, Code::not_found);
  EXPECT_TRUE(fs::exists(temp / "locked/.vorlen-catalog.lock"));
}

TEST_F(Lifecycle, ALibraryWhoseLockCannotBeWrittenOpensAndSaysWhy) {
  testing::create_library(temp / "full");
  const files::Interceptor full([](const files::DiskCall& call) -> IoResult<void> {
    // Opening the lock file still works, so the lock can be taken; what fails is writing the owner
    // into it. `opening_notice` then picks its text by `storage_full`.
    const bool writes = call.op == files::DiskOp::write || call.op == files::DiskOp::truncate;
    if (writes && call.path().filename() == catalog::lock_file_name) {
      return fail(IoError{IoErrorKind::storage_full, "no space left on device"});
    }
    return {};
  });
  must(open("full"));
  EXPECT_THAT(status(), HasSubstr(R"("notice":"The library's disk is full.)"));
}

TEST_F(Lifecycle, ADriveThatHangsTimesOut) {
  env.open_deadline = std::chrono::milliseconds(1);
  state.emplace(catalog, env);
  // Makes the library while its folder still answers; the drive starts to hang below.
  const LibraryState::Reopen reopen = begin_reopen("last");
  fs::remove_all(temp / "last");  // Leaves the abandoned look nothing to do once it goes on.
  const testing::HangingDrive drive(temp / "last");
  state->finish_reopen(reopen);
  EXPECT_THAT(status(), HasSubstr("timed_out"));
}

TEST_F(Lifecycle, ADriveThatHangsLeavesEveryOtherLibraryWithinReach) {
  env.open_deadline = std::chrono::milliseconds(1);
  state.emplace(catalog, env);
  temp.dir("hung");
  must(state->select_folder(temp / "hung"));
  fs::remove_all(temp / "hung");
  testing::create_library(temp / "elsewhere");
  {
    const testing::HangingDrive drive(temp / "hung");
    // More tries than there are looks at a drive that may hang, each abandoned where it hung.
    for (int attempt = 0; attempt < 10; ++attempt) {
      // `commit` resets the selected folder on success alone, so each `open` here tries "hung"
      // again without selecting it anew.
      EXPECT_EQ(must_fail(state->open()).code, Code::timed_out);
    }
    drive.wait_for_victim();
    // The deadline of 1 ms served the hanging tries; an ordinary opening could overrun it on a
    // slow machine.
    env.open_deadline = patience;
    state.emplace(catalog, env);
    EXPECT_EQ(json::write(must(open("elsewhere"))),
              R"({"kind":"ready","label":"elsewhere","opening":1})");
    // The second opening, although `state` was replaced: the count belongs to `catalog`, which
    // stayed.
    EXPECT_EQ(json::write(must(create("", "New"))),
              R"({"kind":"ready","label":"New","opening":2})");
  }
}

// Every look that a hung share keeps waiting is its own: the copy locations, shown again and
// again, leave the local disk's libraries free to open and to be made.
TEST_F(Lifecycle, LooksThatAHungShareKeepsWaitingLeaveTheLocalDiskFree) {
  env.look_limit = std::chrono::milliseconds(200);
  state.emplace(catalog, env);
  testing::create_library(temp / "elsewhere");
  const files::PinnedLocation copies{.path = (temp / "share/copies").native()};
  const testing::HangingDrive share(temp / "share");
  // If each look runs to its limit of 200 ms, the twelve take about 2.4 s.
  for (int shown = 0; shown < 12; ++shown) {
    EXPECT_FALSE(files::verify_location_within(env.look_limit, copies));
  }
  share.wait_for_victim();
  EXPECT_EQ(json::write(must(open("elsewhere"))),
            R"({"kind":"ready","label":"elsewhere","opening":1})");
  EXPECT_EQ(json::write(must(create("", "New"))), R"({"kind":"ready","label":"New","opening":2})");
}

TEST_F(Lifecycle, TheStatusAnswersWhileALeftLibrarysWorkEnds) {
  testing::create_library(temp / "a");
  testing::create_library(temp / "b");
  must(open("a"));
  // An open worker keeps the catalog of "a" in use, so the switch has to wait in `let_go`, after
  // the new status has been shown.
  std::optional worker = must(catalog.open_worker());
  std::future<LibraryResult<LibraryStatus>> switched =
      std::async(std::launch::async, [&] { return open("b"); });
  while (catalog.lease()->folder() != temp / "b") std::this_thread::yield();

  // The status follows once "b" is open, without waiting for the switch to end: the switch itself
  // waits up to three seconds for the worker of "a".
  const auto began = std::chrono::steady_clock::now();
  // The limit of one second is well below the three that the switch may wait, so a status that
  // came only after that wait would fail here.
  while (status() != R"({"kind":"ready","label":"b","opening":2})" &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(1)) {
    std::this_thread::yield();
  }
  EXPECT_EQ(status(), R"({"kind":"ready","label":"b","opening":2})");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  // Lets the switch end without using up its wait.
  worker.reset();
  EXPECT_EQ(json::write(must(switched.get())), R"({"kind":"ready","label":"b","opening":2})");
  // Opens only if "a" was really let go; otherwise `wait_for_left_library` would lead to the
  // answer that it is still closing.
  must(open("a"));
}

// The welcome screen polls these while a library is upgraded: the launch's reopening in its status,
// an Open in `upgrading`.
TEST_F(Lifecycle, AnUpgradeSaysHowFarItIs) {
  create_earlier_library("last");
  // Remembered by hand, because the fixture's `begin_reopen` would make a library that is already
  // up to date.
  must(write_last_library({temp / "last", must(files::DisplayLabel::of("Last"))}, env));
  const LibraryState::Reopen reopen = must(state->begin_reopen());
  {
    HeldUpgrade upgrade;
    std::thread reopening([&] { state->finish_reopen(reopen); });
    upgrade.wait_until_reached();
    EXPECT_EQ(status(), R"({"kind":"reopening","label":"Last","upgrade":{"done":0,"steps":2}})");
    upgrade.release();
    reopening.join();
  }
  EXPECT_EQ(status(), R"({"kind":"ready","label":"Last","opening":1})");

  create_earlier_library("earlier");
  HeldUpgrade upgrade;
  std::future<LibraryResult<LibraryStatus>> opened =
      std::async(std::launch::async, [&] { return open("earlier"); });
  upgrade.wait_until_reached();
  // The status still belongs to "Last", which stays open until the switch succeeds, so the
  // progress of an `open` needs this separate answer.
  EXPECT_EQ(json::write(state->upgrading()),
            R"({"label":"earlier","upgrade":{"done":0,"steps":2}})");
  upgrade.release();
  must(opened.get());
  // `open_existing` clears the progress as it returns, before the result reaches the future, so no
  // wait is needed.
  EXPECT_EQ(json::write(state->upgrading()), "null");
}

// A checkpoint of the library that is left may be stuck on its drive: the switch tells the new
// library, and the state answers, without waiting for it to end.
TEST(LeavingALibrary, DoesNotWaitForItsCheckpointOnADriveThatHangs) {
  testing::PowerCut drive;  // Before any catalog is opened, so that SQLite's syncs go through it.
  testing::TempDir temp;
  const Env env{
      {"app.vorlen.tests", "test"}, temp / "config", temp / "data", {}, patience, patience};
  CatalogState catalog;
  LibraryState state(catalog, env);
  testing::create_library(temp / "a");
  testing::create_library(temp / "b");
  must(state.select_folder(temp / "a"));
  must(state.open());
  // A weak pointer, so that the test can see when the lease ends without prolonging it.
  const std::weak_ptr<const catalog::CatalogLease> left = catalog.lease();
  testing::CatalogRows(**catalog.lock()).add_root("/photos");  // Something to checkpoint.
  drive.hold_sqlite_syncs(temp / "a");
  // Makes sure the sync is stuck before the switch begins; otherwise the checkpoint might be over
  // already and the test would show nothing.
  drive.wait_for_held_sync();

  must(state.select_folder(temp / "b"));
  std::future<LibraryResult<LibraryStatus>> switched =
      std::async(std::launch::async, [&] { return state.open(); });
  const auto told = [&] {
    return json::write(state.status()).find(R"("label":"b")") != std::string::npos;
  };
  const auto began = std::chrono::steady_clock::now();
  while (!told() && std::chrono::steady_clock::now() - began < patience) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(told());
  // Asked from another thread so that the wait for the answer can be bounded.
  std::future<std::optional<status::Upgrading>> asked =
      std::async(std::launch::async, [&] { return state.upgrading(); });
  EXPECT_EQ(asked.wait_for(patience), std::future_status::ready);
  // Within the bounds of the checkpointer's stop and of the lease's other holders.
  EXPECT_EQ(switched.wait_for(patience), std::future_status::ready);

  drive.hold_sqlite_syncs(std::nullopt);
  EXPECT_EQ(json::write(must(switched.get())), R"({"kind":"ready","label":"b","opening":2})");
  // The loop below ends when the last holder of the lease of "a" is gone, so nothing holds that
  // library when `temp` is destroyed.
  catalog.quit();
  while (!left.expired()) std::this_thread::yield();
}

TEST_F(Lifecycle, ARetryRepeatsARefusedChoiceButNoOlderOne) {
  testing::create_library(temp / "Other");
  // Keeping the result keeps the library locked, so opening it is refused as in use.
  std::optional held = testing::create_library(temp / "Held");
  EXPECT_EQ(must_fail(open("Held")).code, Code::library_in_use);
  // Selecting a folder drops the refused commit. Without that, the retry would go back to "Held",
  // which the user has turned away from.
  must(state->select_folder(temp / "Other"));
  EXPECT_EQ(must_fail(state->retry()).message, "There is no remembered library.");

  must_fail(open("Held"));
  held.reset();
  // The first retry repeats the refused commit, and its success clears it. The second goes by the
  // remembered library, finds it open and in place, and keeps opening 1.
  must(state->retry());
  must(state->retry());
  EXPECT_EQ(status(), R"({"kind":"ready","label":"Held","opening":1})");
}

TEST_F(Lifecycle, ARefusedSwitchLeavesTheOpenLibrarysStatus) {
  files::set_mount_source(
      [path = temp / "nas"] { return files::MountTable{{{"", path, "nfs4"}}}; });
  // The mount source is shared by the whole process, so it is put back however the test ends.
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  testing::create_library(temp / "Open");
  std::optional held = testing::create_library(temp / "Held");
  must(open("Open"));
  EXPECT_EQ(must_fail(open("Held")).code, Code::library_in_use);
  EXPECT_EQ(must_fail(create("nas", "New")).code, Code::network_catalog);
  EXPECT_EQ(status(), R"({"kind":"ready","label":"Open","opening":1})");

  // With "Held" free again, a retry that wrongly repeated the refused choice would succeed and
  // show its label, so the check below can tell the two apart.
  held.reset();
  EXPECT_EQ(json::write(must(state->retry())), R"({"kind":"ready","label":"Open","opening":1})")
      << "a retry is of the library that is open, not of the one refused";
}

TEST_F(Lifecycle, ANetworkVolumeIsRefusedBeforeAnythingIsMade) {
  files::set_mount_source(
      [path = temp / "nas"] { return files::MountTable{{{"", path, "nfs4"}}}; });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  EXPECT_EQ(must_fail(create("nas", "New")).code, Code::network_catalog);
  // No library is open here, so the refusal becomes the status, unlike in the test above.
  EXPECT_THAT(status(), HasSubstr("network_catalog"));
  EXPECT_FALSE(temp.exists("nas/New"));
}

TEST_F(Lifecycle, StaysOutOfTheOldVersionsFolders) {
  temp.dir("drive/old photos");
  fs::create_symlink(temp / "drive", temp / "link");
  // The settings name the photo folder through `link`, while the creations below use `drive`: the
  // two spellings must be recognised as one place.
  temp.write(
      "data/app.vorlen/.settings.json",
      json::to_text(json::Object{{"dataDir", (temp / "up/old data").native()},
                                 {"photosLibraryLocation", (temp / "link/old photos").native()}}));
  for (const char* parent : {"data/app.vorlen/x", "up/old data/x", "drive/old photos/x", "drive"}) {
    EXPECT_EQ(must_fail(create(parent, "New")).code, Code::legacy) << parent;
  }
  // A folder beside the old data folder is allowed; being inside it is what was refused above.
  must(create("up", "New"));

  fs::remove(temp / "link");
  EXPECT_EQ(must_fail(create("drive", "New")).code, Code::legacy) << "where it was last seen";
  // Settings that are not an object cannot say where the old folders are, so even an unrelated
  // place is refused.
  temp.write("data/app.vorlen/.settings.json", "[]");
  EXPECT_EQ(must_fail(create("elsewhere", "New")).code, Code::legacy);
}

TEST_F(Lifecycle, RefusesWhatItCannotConfirmIsClearOfTheOldVersion) {
  env.look_limit = std::chrono::milliseconds(1);
  state.emplace(catalog, env);
  // The old version's settings lie under `data`, so they cannot be read within the limit of 1 ms.
  const testing::HangingDrive drive(temp / "data");
  EXPECT_THAT(must_fail(create("here", "New")).message, HasSubstr("clear of your Vorlen 1.3"));
}

TEST_F(Lifecycle, AFailedCreationKeepsItsFolderAndOpensNothing) {
  {
    const files::Interceptor no_links([](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == files::DiskOp::link) return fail(IoError::from_errno(EPERM));
      return {};
    });
    const std::string message = must_fail(create("", "No links")).message;
    EXPECT_THAT(message, HasSubstr("does not support file links"));
    EXPECT_THAT(message, EndsWith("or remove that folder first."));
  }
  {
    const files::Interceptor rival([&](const files::DiskCall& call) -> IoResult<void> {
      // Runs just before the link that would put the new catalog in place. A link does not replace
      // an existing file, so the creation fails and the rival's content survives.
      if (call.op == files::DiskOp::link) temp.write("Raced/catalog.sqlite", "theirs");
      return {};
    });
    EXPECT_EQ(must_fail(create("", "Raced")).code, Code::exists);
    EXPECT_EQ(temp.read("Raced/catalog.sqlite"), "theirs");
  }
  // Turns the path of the memory file into a folder, so the library is made but its location
  // cannot be saved.
  temp.write("config/last_library.json/in the way", "");
  // The message has 132 characters and the note that the folder was kept adds 113, which makes
  // 245: the note is there exactly once.
  EXPECT_EQ(must_fail(create("", "Forgotten")).message.size(), 245);
  // The new catalog was closed again when remembering it failed, so nothing is open, and the
  // folder can be opened below once the obstacle is gone.
  EXPECT_EQ(catalog.lease(), nullptr);

  fs::remove_all(temp / "config");
  must(open("Forgotten"));

  // Said once, however many steps pass the failure on.
  EXPECT_EQ(kept_folder(kept_folder(unavailable("Failed."))).message.size(), 7 + 113);
}

TEST_F(Lifecycle, OpeningClearsAwayOnlyAbandonedCreations) {
  testing::create_library(temp / "library");
  const auto creation = [&](const std::string& suffix,
                            std::string_view extra = ".vorlen-creating-marker") {
    Path folder = "library/.vorlen-creating-" + suffix;
    temp.write(folder / "catalog.sqlite", "");
    temp.write(folder / extra, "");
    return folder;
  };
  const Path abandoned = creation("0-1a2B");
  // Has the marks of an abandoned creation but also a photo that is not part of one: the
  // creation's files go, the photo and so its folder stay.
  const Path crowded = creation("0-2");
  temp.write(crowded / "photo.jpg", "");
  // Four reasons to keep a folder: it is locked (below), its name has an extra ending, it lacks
  // the marker file, or its name carries the id of a process that is still running, here this one.
  const std::vector<Path> kept = {creation("0-3"), creation("0-4.tmp"), creation("0-5", "unmarked"),
                                  creation(std::to_string(getpid()) + "-6")};
  // Taken before the opening and held to the end of the test, so that the cleaning finds "0-3" in
  // use.
  const auto held = must(catalog::CatalogLease::acquire(temp / kept.front(), env.identity));

  must(open("library"));
  EXPECT_FALSE(temp.exists(abandoned));
  EXPECT_THAT(temp.files(crowded), ElementsAre("photo.jpg"));
  for (const Path& folder : kept) EXPECT_TRUE(temp.exists(folder / "catalog.sqlite")) << folder;
  EXPECT_EQ(must_fail(open(kept.back())).code, Code::not_allowed);
}

}  // namespace
}  // namespace vorlen::library
