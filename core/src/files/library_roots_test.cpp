#include "files/library_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <thread>

#include "base/scope_exit.h"
#include "files/contained.h"
#include "files/digest.h"
#include "files/identity.h"
#include "files/interceptor.h"
#include "files/mounts.h"
#include "files/own_folder.h"
#include "files/paths.h"
#include "files/pinned_source.h"
#include "testing/exfat_card.h"
#include "testing/fuse_share.h"
#include "testing/hanging_drive.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

namespace fs = std::filesystem;
using testing::must;
using testing::must_fail;

TEST(LibraryRoots, AHangingVolumeHoldsUpNothingAndOverwritesNothing) {
  const testing::TempDir temp;
  for (const char* name : {"fast", "slow/hangs", "slow/late", "slow/stale", "chosen"})
    temp.dir(name);
  set_mount_source([&] { return MountTable{{{"", temp / "slow", "nfs"}}}; });
  const ScopeExit restore([] { set_mount_source(nullptr); });
  std::optional<testing::HangingDrive> drive(temp / "slow");

  const LibraryRoots roots;
  roots.open_all_within({{1, temp / "slow/hangs"}, {2, temp / "slow/stale"}}, Duration::zero());
  drive->wait_for_victim();
  roots.open_all_within(
      {{1, temp / "slow/stale"}, {3, temp / "slow/late"}, {4, temp / "fast"}, {5, temp / "none"}},
      std::chrono::minutes(1));
  must(roots.get(4));
  EXPECT_EQ(must_fail(roots.get(3)).diagnostic(), "root_unavailable");
  must_fail(roots.get(5));
  // Only those that wait on their volume are still being opened; the others are open or not there.
  EXPECT_TRUE(roots.is_opening(3) && roots.is_opening(1));
  EXPECT_FALSE(roots.is_opening(4) || roots.is_opening(5) || roots.is_opening(2));
  roots.install_root_id(1, open_root(temp / "chosen"));
  EXPECT_FALSE(roots.is_opening(1));

  drive.reset();
  while (!roots.get(3)) std::this_thread::yield();
  EXPECT_FALSE(roots.is_opening(3));
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "chosen");
  must_fail(roots.get(2));
}

// A share pulled while its opening hung, and mounted again at the same place, is another drive:
// its folders are opened afresh rather than left to wait behind the thread of the old mount.
TEST(LibraryRoots, AShareMountedAgainAtTheSamePlaceIsOpenedAfresh) {
  const testing::TempDir temp;
  temp.dir("share/photos");
  std::atomic<std::uint64_t> mount_id = 1;
  set_mount_source([&] {
    return MountTable{{{.device = "nas:/share",
                        .mount_point = temp / "share",
                        .type = "nfs",
                        .mount_id = mount_id.load()}}};
  });
  const ScopeExit restore([] { set_mount_source(nullptr); });
  std::promise<void> reached;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hung = false;
  std::atomic<bool> went_on = false;
  const Interceptor hang_the_first_opening([&](const DiskCall& call) {
    if (call.op == DiskOp::open && is_within(call.path(), temp / "share") && !hung.exchange(true)) {
      reached.set_value();
      released.wait();
      went_on = true;
    }
    return IoResult<void>();
  });

  const LibraryRoots roots;
  roots.open_all_within({{1, temp / "share/photos"}}, Duration::zero());
  reached.get_future().wait();
  mount_id = 2;
  roots.open_all_within({{1, temp / "share/photos"}}, std::chrono::minutes(1));
  EXPECT_FALSE(roots.is_opening(1));
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "share/photos");
  release.set_value();
  while (!went_on) std::this_thread::yield();  // The old mount's thread is done with the test's.
}

TEST(LibraryRoots, ABoundCopyServesOnlyTheLibraryItWasTakenFor) {
  const testing::TempDir temp;
  for (const char* name : {"left", "next", "placed"}) temp.dir(name);
  const LibraryRoots roots;
  roots.open_all_within({{1, temp / "left"}});
  const LibraryRoots left = roots.bound_to_current();
  EXPECT_EQ(must(must(left.get(1))->path()), temp / "left");

  roots.open_all_within({{1, temp / "next"}});
  EXPECT_EQ(must_fail(left.get(1)).diagnostic(), "root_unavailable");
  left.install_root_id(2, open_root(temp / "placed"));
  must_fail(roots.get(2));
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "next");
}

// What a look finds sets the root only while nothing newer has: a look begun later, a move or a
// removal of the root, or another library's roots in the table.
TEST(LibraryRoots, ALookThatEndsLateNeverPutsAnOlderFolderOverANewerOne) {
  struct Meanwhile {
    std::string what;
    bool overtakes;
    std::function<void(const LibraryRoots&, const RootLook& earlier)> change;
  };
  const testing::TempDir temp;
  for (const char* name : {"looked", "newer"}) temp.dir(name);
  const auto newer = [&] { return open_root(temp / "newer"); };
  const std::vector<Meanwhile> cases{
      {"nothing", false, [](const LibraryRoots&, const RootLook&) {}},
      {"a look begun before it", false,
       [&](const LibraryRoots& roots, const RootLook& earlier) {
         EXPECT_TRUE(roots.install_looked(earlier, newer()));
       }},
      {"a look begun after it", true,
       [&](const LibraryRoots& roots, const RootLook&) {
         EXPECT_TRUE(roots.install_looked(roots.begin_look(1), newer()));
       }},
      {"a move", true,
       [&](const LibraryRoots& roots, const RootLook&) { roots.install_root_id(1, newer()); }},
      {"a removal", true,
       [](const LibraryRoots& roots, const RootLook&) { roots.remove_root_id(1); }},
      {"another library", true,
       [&](const LibraryRoots& roots, const RootLook&) {
         roots.open_all_within({{1, temp / "newer"}});
       }},
  };
  for (const Meanwhile& meanwhile : cases) {
    SCOPED_TRACE(meanwhile.what);
    const LibraryRoots roots;
    roots.open_all_within({{1, temp / "away"}});
    const RootLook earlier = roots.begin_look(1);
    const RootLook look = roots.begin_look(1);
    meanwhile.change(roots, earlier);
    EXPECT_EQ(roots.install_looked(look, open_root(temp / "looked")), !meanwhile.overtakes);
    const SourceResult<RootHandle> now = roots.get(1);
    EXPECT_EQ(now && must(now.value()->path()) == temp / "looked", !meanwhile.overtakes);
  }
}

// Whether this process holds anything open at or below `folder`, as unmounting its drive would
// find.
bool holds_open(const Path& folder) {
  for (const fs::directory_entry& open : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const Path target = fs::read_symlink(open.path(), error);
    if (!error && is_within(target, folder)) return true;
  }
  return false;
}

// A folder that nobody reads keeps its drive free to be unmounted, and is there again for the next
// read as long as it is the same folder; only the drive about to be unmounted when one is named.
TEST(LibraryRoots, AFolderThatNobodyReadsLetsItsDriveGo) {
  const testing::TempDir temp;
  for (const char* name : {"drive/photos", "other/photos"}) temp.dir(name);
  std::atomic<std::uint64_t> mount_id = 1;
  set_mount_source([&] {
    return MountTable{
        {{.device = "/dev/sdb1",
          .mount_point = temp / "drive",
          .type = "ext4",
          .mount_id = mount_id.load()},
         {.device = "/dev/sdc1", .mount_point = temp / "other", .type = "exfat", .mount_id = 9}}};
  });
  const ScopeExit restore([] { set_mount_source(nullptr); });
  const LibraryRoots roots;
  roots.open_all_within({{1, temp / "drive/photos"}, {2, temp / "other/photos"}});
  const DriveRef drive = drives().of(temp / "drive");

  {
    const RootHandle reading = must(roots.get(1));
    EXPECT_EQ(roots.let_go_idle(Duration::zero()), std::set{drives().of(temp / "other")})
        << "a folder being read is kept";
  }
  EXPECT_TRUE(roots.let_go_idle(std::chrono::hours(1)).empty()) << "it was read just now";
  EXPECT_EQ(roots.let_go_idle(Duration::zero(), drive), std::set{drive});
  EXPECT_FALSE(holds_open(temp / "drive"));
  EXPECT_FALSE(holds_open(temp / "other"));
  EXPECT_TRUE(roots.is_available(1) && roots.is_available(2));
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "drive/photos");
  EXPECT_TRUE(holds_open(temp / "drive"));

  // Mounted again, it is another drive, on which the folder is opened again once it is the same.
  EXPECT_EQ(roots.let_go_idle(Duration::zero()), std::set{drive});
  mount_id = 2;
  EXPECT_FALSE(roots.is_available(1));
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "drive/photos");
  EXPECT_TRUE(roots.is_available(1));

  // Another folder in its place is not taken for it.
  EXPECT_FALSE(roots.let_go_idle(Duration::zero()).empty());
  fs::rename(temp / "drive/photos", temp / "drive/before");
  temp.dir("drive/photos");
  EXPECT_EQ(must_fail(roots.get(1)).diagnostic(), "root_unavailable");
}

// The first look at the mount table after something was mounted reads each device's id, and a
// look beside it finds the ids still being read. A folder opened meanwhile, as the folder of a
// drive that answers again just then, is still the one that the library recorded: were it taken for
// another drive's, it would stay out of reach, and since its drive neither left nor came back,
// nothing would look at it again. A card's folders, which keep no time of their making, are known
// by the card's id alone.
TEST(LibraryRoots, AFolderOpenedWhileItsDrivesIdIsReadIsTheOneRecorded) {
  const testing::TempDir temp;
  std::string why_not;
  const std::optional<testing::ExfatCard> card = testing::ExfatCard::make(temp.path(), {}, why_not);
  if (!card) GTEST_SKIP() << "skipped, since " << why_not;
  const Path folder = card->root() / "Harbour";
  fs::create_directory(folder);
  const MountTable before = system_mount_table();
  const Mount* on = before.find(folder);
  ASSERT_TRUE(on != nullptr && on->uuid) << "the card bears an id";
  const std::string device = on->device;
  const SourceIdentity recorded = must(SourceIdentity::of_path(folder));
  ASSERT_EQ(recorded.volume, on->uuid);

  // Put back, and the next look at the table reads the card's id again, slowly.
  ASSERT_TRUE(card->remount());
  std::promise<void> reached;
  std::future<void> reading = reached.get_future();
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held = false;
  const Interceptor slow_id([&](const DiskCall& call) {
    if (call.op == DiskOp::open && call.path() == device && !held.exchange(true)) {
      reached.set_value();
      released.wait();
    }
    return IoResult<void>();
  });
  std::thread first_look([] { (void)system_mount_table(); });
  const ScopeExit ended([&] {
    release.set_value();
    first_look.join();
  });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  EXPECT_EQ(must(SourceIdentity::of_path(folder)).volume, recorded.volume);
  const LibraryRoots roots;
  roots.open_all_within({{1, folder, recorded}}, std::chrono::seconds(10));
  EXPECT_TRUE(roots.is_available(1)) << "the library's own folder was taken for another";
}

// A share keeps no volume id and no time of a folder's making, and a mount of it has a device
// number of its own, and inode numbers that its server made up: the folder that the library
// recorded is known again at its path by one of its photos, at the opening and when it is opened
// again after it was let go, and what it is then is given to be recorded. Another share mounted
// there is not taken for it, and neither is the same share without a photo to tell it by.
TEST(LibraryRoots, AShareMountedAgainIsKnownAtItsPathByItsPhotos) {
  const testing::TempDir temp;
  for (const char* name : {"served/Studio", "other/Studio", "share"}) temp.dir(name);
  temp.write("served/Studio/DSC_0001.JPG", std::string(70'000, 'a'));
  temp.write("other/Studio/DSC_0001.JPG", std::string(70'000, 'b'));
  std::string why_not;
  std::unique_ptr<testing::FuseShare> share =
      testing::FuseShare::serve(temp / "served", temp / "share", why_not);
  if (!share) GTEST_SKIP() << "skipped, since " << why_not;
  const Path folder = temp / "share/Studio";
  const SourceIdentity recorded = must(SourceIdentity::of_path(folder));
  ASSERT_TRUE(known_only_within_a_mount(recorded));
  const Dir opened = must(Dir::open(folder));
  const File photo = must(opened.open_file("DSC_0001.JPG"));
  const std::vector<RecordedPhoto> photos{
      {"DSC_0001.JPG", 70'000, must(fingerprint(photo, 70'000))}};

  // Mounted again while another mount holds the number that it had.
  std::vector<std::unique_ptr<testing::FuseShare>> fillers;
  const auto mount_again = [&](const Path& source) {
    share.reset();
    const Path filler = temp / ("filler-" + std::to_string(fillers.size()));
    temp.dir(filler);
    fillers.push_back(testing::FuseShare::serve(temp / "other", filler, why_not));
    share = testing::FuseShare::serve(source, temp / "share", why_not);
    return share != nullptr && fillers.back() != nullptr;
  };
  ASSERT_TRUE(mount_again(temp / "served")) << why_not;
  const SourceIdentity now = must(SourceIdentity::of_path(folder));
  ASSERT_NE(now.device, recorded.device);

  const LibraryRoots roots;
  roots.open_all_within({{1, folder, recorded, photos}, {2, folder, recorded}});
  EXPECT_TRUE(roots.is_available(1));
  EXPECT_FALSE(roots.is_available(2)) << "a folder that no photo tells is not taken by its node";
  const std::vector<IdentityRead> at_opening{{1, folder.native(), now}};
  EXPECT_EQ(roots.take_identities_read(), at_opening);
  EXPECT_TRUE(roots.take_identities_read().empty()) << "each is given once";

  // Let go, and mounted again while the program runs.
  ASSERT_EQ(roots.let_go_idle(Duration::zero()).size(), 1U);
  ASSERT_TRUE(mount_again(temp / "served")) << why_not;
  const SourceIdentity then = must(SourceIdentity::of_path(folder));
  ASSERT_NE(then.device, now.device);
  EXPECT_EQ(must(must(roots.get(1))->path()), folder);
  const std::vector<IdentityRead> opened_again{{1, folder.native(), then}};
  EXPECT_EQ(roots.take_identities_read(), opened_again);

  // Another share at its place has a folder of that name too, but not its photos.
  ASSERT_EQ(roots.let_go_idle(Duration::zero()).size(), 1U);
  ASSERT_TRUE(mount_again(temp / "other")) << why_not;
  EXPECT_EQ(must_fail(roots.get(1)).diagnostic(), "root_unavailable");
  roots.open_all_within({{1, folder, recorded, photos}});
  EXPECT_FALSE(roots.is_available(1));
  EXPECT_TRUE(roots.take_identities_read().empty());
}

// A let-go folder on a drive whose every call takes longer than the limit of its opening outlives
// it, is told as a drive that does not answer rather than one that is away, and is kept once it
// opens, not asked for again in vain.
TEST(LibraryRoots, AFolderLetGoOnASlowDriveIsKeptOnceItOpensLate) {
  const testing::TempDir temp;
  temp.dir("drive/photos");
  set_mount_source([&] {
    return MountTable{
        {{.device = "/dev/sdb1", .mount_point = temp / "drive", .type = "ext4", .mount_id = 1}}};
  });
  const ScopeExit restore([] { set_mount_source(nullptr); });
  const LibraryRoots roots;
  roots.open_all_within({{1, temp / "drive/photos"}});
  const DriveRef drive = drives().of(temp / "drive");
  ASSERT_EQ(roots.let_go_idle(Duration::zero()), std::set{drive});

  std::atomic<bool> slow = true;
  const Interceptor slow_calls([&](const DiskCall& call) {
    if (slow && is_within(call.path(), temp / "drive")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    return IoResult<void>();
  });
  EXPECT_EQ(must_fail(roots.get(1)).diagnostic(), "root_not_answering");
  while (drive->calls_under_way() > 0) std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(must(must(roots.get(1))->path()), temp / "drive/photos");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
  slow = false;
}

TEST(PinnedSource, OpensOnlyRegularFilesBeneathItsRoot) {
  const testing::TempDir temp;
  temp.write("root/day/a", "x");
  fs::create_symlink("day/a", temp / "root/inside");
  fs::create_symlink(temp.write("secret", "x"), temp / "root/outside");
  ASSERT_EQ(mkfifo((temp / "root/pipe").c_str(), 0600), 0);
  const Dir root = temp.dir("root");
  const auto refusal = [&](std::string_view path) {
    return must_fail(PinnedSource::pin(root, path)).diagnostic();
  };

  for (const char* path : {"day/a", "day/.//a", "inside"}) must(PinnedSource::pin(root, path));
  for (const char* path : {"", "/day/a", "./day/a", "day/../day/a"})
    EXPECT_EQ(refusal(path), "source_unsafe_rel_path");
  for (const char* path : {"day", "pipe"}) EXPECT_EQ(refusal(path), "source_not_a_file");
  EXPECT_EQ(refusal("outside"), "source_link");
  EXPECT_EQ(refusal("none"), "source_open(NotFound)");
  // Each failure of the system by its own name.
  fs::create_symlink("loop", temp / "root/loop");
  EXPECT_EQ(refusal("loop"), "source_open(FilesystemLoop)");
  EXPECT_EQ(refusal("day/a/b"), "source_open(NotADirectory)");
  EXPECT_EQ(refusal(std::string(300, 'n')), "source_open(InvalidFilename)");
}

// A year moved to another drive and linked back: the readers say it is a link, and what to do.
TEST(PinnedSource, TellsAFolderReplacedByALinkAsALink) {
  const testing::TempDir temp;
  temp.write("root/2023/a.jpg", "x");
  temp.write("elsewhere/a.jpg", "x");
  fs::remove_all(temp / "root/2023");
  fs::create_symlink(temp / "elsewhere", temp / "root/2023");

  const SourceGuardError error = must_fail(PinnedSource::pin(temp.dir("root"), "2023/a.jpg"));
  EXPECT_EQ(error.diagnostic(), "source_link");
  EXPECT_EQ(error.message(), replaced_by_link);
  EXPECT_EQ(classify(error), Failure::expected(ErrorCode::file_missing));
}

TEST(PinnedSource, BoundsEveryRead) {
  const testing::TempDir temp;
  temp.write("a", "0123456789");
  const PinnedSource source = must(PinnedSource::pin(temp.dir(), "a"));
  EXPECT_EQ(ByteView(must(source.read_range(8, 2))).text(), "89");
  EXPECT_EQ(must_fail(source.read_range(8, 3)).message(),
            "source is 11 bytes, over the 10-byte limit");
  EXPECT_EQ(must_fail(source.read_range(no_size_limit, 2)).bytes, no_size_limit);
  EXPECT_EQ(must(source.read_bytes(10)).size(), 10);
  EXPECT_EQ(must_fail(source.read_bytes(9)).diagnostic(), "source_too_large(10)");

  std::uintmax_t grows_to = 15;
  const Interceptor grow([&](const DiskCall& call) -> IoResult<void> {
    if (call.op == DiskOp::read) fs::resize_file(temp / "a", grows_to);
    return {};
  });
  EXPECT_EQ(must(source.read_bytes(20)).size(), 15);
  grows_to = 30;
  must_fail(source.read_bytes(20));
}

TEST(Contained, NeverFollowsALinkInAFoldersPlace) {
  const testing::TempDir temp;
  temp.write("outside/big", std::string(1000, 'x'));
  temp.write("store/a/small", "0123456789");
  fs::create_symlink(temp / "outside", temp / "store/a/link");
  fs::create_symlink(temp / "store", temp / "alias");

  EXPECT_FALSE(must(open_dir_nofollow(temp / "none/none")));
  EXPECT_FALSE(must(open_store_root(temp / "store", "none")));
  EXPECT_EQ(must_fail(open_dir_nofollow("/")).message, "not a folder path");
  EXPECT_EQ(must_fail(open_dir_nofollow(temp / "alias")).message,
            "the folder is a link or cannot be opened");
  must_fail(open_or_create_dir_nofollow(temp / "store/a/link"));
  must(open_or_create_dir_nofollow(temp / "alias/a/new"));

  const Dir store = temp.dir("store");
  EXPECT_EQ(size_of(store), 10);
  must(remove_child(store, "a"));
  must(remove_child(store, "a"));
  EXPECT_TRUE(temp.exists("outside/big"));
}

}  // namespace
}  // namespace vorlen::files
