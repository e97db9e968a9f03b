/*
 * Runs `walk_in` over a small real tree and checks both what it lists and what it counts, so that
 * no entry drops out of sight. The fixture builds the tree, and its `walk` flattens the listings
 * into paths in the order they were visited, while the tallies gather in `counts`. Two tests
 * change what is mounted inside the tree; the bind mount may not be permitted, and that test is
 * then skipped.
 */
#include "import/sources/scan.h"

#include <gmock/gmock.h>

#include <future>

#include "import/relative_path.h"
#include "testing/hanging_drive.h"
#include "testing/must.h"
#include "testing/own_mount.h"
#include "testing/temp_dir.h"

namespace vorlen::import {
namespace {

using ::testing::ElementsAre;

// The tree has at least one entry for each way the walk can sort a name. The byte E9 in
// "caf\xE9.jpg" is not valid UTF-8, and "link" would bring the photos of "b" in twice if it were
// followed.
class Walk : public ::testing::Test {
 protected:
  Walk() {
    for (const char* path :
         {"b/A.jpg", "b/A-1.jpg", "b/A.NEF", "b/A.xmp", "a/clip.MOV", "a/deep/x.CR3", "notes.txt",
          "a/x.heic", ".DS_Store", "._A.jpg", ".mine", ".hidden/y.jpg", "@eaDir/y.jpg", "M0100.CTG",
          "Selects/.vorlen-handoff-selects", "Selects/y.jpg", "caf\xE9.jpg"}) {
      folder.write(path, "x");
    }
    std::filesystem::create_directory_symlink(folder / "b", folder / "link");
  }

  std::vector<std::string> walk(WalkMode mode, const WalkScope& scope = {}) {
    std::vector<std::string> paths;
    EXPECT_TRUE(
        testing::must(walk_in(folder.dir(), mode, scope, {}, counts, [&](const DirListing& in) {
          for (const Found& photo : in.photos) paths.push_back(join_path(in.folder, photo.name));
          for (const OtherEntry& other : in.others)
            paths.push_back(join_path(in.folder, other.name));
          return true;
        })));
    return paths;
  }

  testing::TempDir folder;
  ScanCounts counts;
};

// By name alone "A-1.jpg" would come first, since '-' sorts before '.'; by stem, "A" precedes
// "A-1", which keeps A.NEF beside A.jpg. The four directories are the top, "a", "a/deep" and "b":
// "Selects" is set aside before it is counted.
TEST_F(Walk, ListsPhotosByStemAndAccountsForEverythingElse) {
  EXPECT_THAT(walk(WalkMode::photos),
              ElementsAre("a/deep/x.CR3", "b/A.NEF", "b/A.jpg", "b/A-1.jpg"));
  EXPECT_THAT(counts.unsupported.listed,
              ElementsAre("M0100.CTG", "notes.txt", "a/clip.MOV", "a/x.heic"));
  EXPECT_THAT(counts.unhandled.listed, ElementsAre("caf\uFFFD.jpg"));
  EXPECT_THAT(counts.handoff_folders.listed, ElementsAre("Selects"));
  EXPECT_EQ(std::tuple(counts.directories, counts.hidden, counts.symlinks, counts.sidecars),
            std::tuple(4U, 5U, 1U, 1U));
}

TEST_F(Walk, OnACardListsAllThatIsTheUsers) {
  EXPECT_THAT(walk(WalkMode::card, {.leave_out = "b"}),
              ElementsAre(".mine", "notes.txt", "a/clip.MOV", "a/x.heic", "a/deep/x.CR3"));
  // Excluded are .DS_Store, ._A.jpg and M0100.CTG; the two other files are .mine and notes.txt.
  EXPECT_EQ(
      std::tuple(counts.excluded, counts.videos, counts.unsupported_stills, counts.other_files),
      std::tuple(3U, 1U, 1U, 2U));
  EXPECT_EQ(counts.unsupported.count, 0U);
}

TEST_F(Walk, ForACopyListsSidecarsToo) {
  EXPECT_THAT(walk(WalkMode::folder_copy, {.start = "b"}),
              ElementsAre("b/A.NEF", "b/A.jpg", "b/A-1.jpg", "b/A.xmp"));
}

TEST_F(Walk, WalksAFolderMountedTwiceOnce) {
  std::filesystem::create_directory(folder / "a/again");
  std::string why_not;
  const auto again = testing::OwnMount::bind(folder / "b", folder / "a/again", why_not);
  if (!again) GTEST_SKIP() << "skipped, since it may not mount: " << why_not;
  const std::vector<std::string> paths = walk(WalkMode::photos);
  // Matched by ending, because "a/again" is visited before "b" and the photos are listed under
  // that path.
  EXPECT_EQ(std::ranges::count_if(paths,
                                  [](const std::string& path) { return path.ends_with("/A.NEF"); }),
            1);
  EXPECT_EQ(paths.size(), 4U);
}

// A share mounted inside the tree that hangs holds up only its own folder: the rest of the tree is
// walked, and the share's folder is counted as one that could not be read.
TEST_F(Walk, GoesOnPastADriveMountedInsideTheTreeThatHangs) {
  std::optional<testing::HangingDrive> share(std::in_place, folder / "a",
                                             testing::HangingDrive::Reach::every_call);
  std::future<std::vector<std::string>> walked =
      std::async(std::launch::async, [&] { return walk(WalkMode::photos); });
  // Past the limit of the share's listing, with time to spare for a loaded machine.
  const bool ended = walked.wait_for(std::chrono::seconds(45)) == std::future_status::ready;
  // Let go before the assertion can return: a future from `std::async` waits in its destructor, so
  // a walk still held by the share would stall the test there.
  share.reset();
  ASSERT_TRUE(ended) << "the walk waited for the share";
  // "a/deep/x.CR3" is missing too, as subfolders are known only from their parent's listing.
  EXPECT_THAT(walked.get(), ElementsAre("b/A.NEF", "b/A.jpg", "b/A-1.jpg"));
  EXPECT_THAT(counts.unreadable_folders.listed, ElementsAre("a"));
}

}  // namespace
}  // namespace vorlen::import
