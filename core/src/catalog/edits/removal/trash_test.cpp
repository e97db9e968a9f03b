#include "catalog/edits/removal/trash.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include "catalog/roots/relink.h"
#include "catalog/store/open.h"
#include "files/digest.h"
#include "files/mounts.h"
#include "testing/power_cut.h"
#include "testing/small_disk.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using Ids = std::vector<ImageId>;

// Each folder is a drive, and the one named "card" has no trash.
struct FakeTrash : TrashMover {
  std::optional<Drive> drive(const Path& file) const override {
    return Drive{file.parent_path(), file.parent_path().filename()};
  }
  TrashSupport support(const Path& file) const override {
    return drive(file)->name == "card" ? TrashSupport::unsupported : TrashSupport::supported;
  }
  IoResult<void> move_to_trash(const Path& file) const override {
    if (file.filename() == "stuck.jpg") return fail(IoError{});
    std::filesystem::remove(file);
    after_move();
    return {};
  }

  std::function<void()> after_move = [] {};
};

struct TrashTest : ::testing::Test, testing::TestCatalog {
  ImageId add_file(const std::string& path) {
    temp.write("photos/" + path, "12345");
    return add_photo({path}).id;
  }

  FakeTrash trash;
  TrashWriter writer = [this](const WriterStep& step) { return step(db); };
};

TEST_F(TrashTest, EachPhotoGoesOrStaysByItselfAndThePreviewSaysSoBeforehand) {
  const Ids ids = {add_file("disk/a.jpg"), add_file("card/b.jpg"), add_photo({"disk/gone.jpg"}).id,
                   add_file("disk/stuck.CR3"), add_file("disk/stuck.jpg")};
  pair(4, 5);

  const RemovalPreview preview = must(preview_trash(db, ids, trash));
  EXPECT_EQ(std::tuple(preview.photo_count, preview.file_count, preview.recoverable_bytes,
                       preview.unavailable_photos),
            std::tuple(4, 5, 15, 1));
  ASSERT_EQ(preview.trash_drives.size(), 2);
  EXPECT_EQ(preview.trash_drives[0].support, TrashSupport::unsupported);
  EXPECT_EQ(preview.trash_drives[1].photo_count, 2);

  const TrashOutcome outcome = must(move_to_trash(db, ids, trash, writer));
  EXPECT_EQ(outcome.moved_bytes, 10);
  EXPECT_THAT(temp.files("photos"), ElementsAre("card/b.jpg", "disk/stuck.jpg"));
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(2, 3, 4, 5));
  const TrashPhotoResult& half = outcome.photos.at(3);
  EXPECT_EQ(std::tuple(half.files[0].moved_to_trash, half.files[1].moved_to_trash,
                       half.removed_from_catalog),
            std::tuple(true, false, false));
}

TEST_F(TrashTest, APathThatLeavesItsRootStopsEverything) {
  const Ids ids = {add_file("a.jpg"), add_photo({"b.jpg"}).id};
  temp.write("private/b.jpg", "secret");
  std::filesystem::create_directory_symlink(temp / "private", temp / "photos/way out");
  std::filesystem::create_symlink("a.jpg", temp / "photos/link.jpg");
  for (const char* path : {"/../private/b.jpg", "/way out/b.jpg", "/link.jpg"}) {
    run("UPDATE images SET rel_path = ?1 WHERE id = 2", path);
    EXPECT_EQ(must_fail(move_to_trash(db, ids, trash, writer)).code, EditErrorCode::path_refused)
        << path;
  }
  EXPECT_TRUE(temp.exists("photos/a.jpg"));
}

TEST_F(TrashTest, AFileThatIsSwappedDuringTheMoveStays) {
  const Ids ids = {add_file("a.jpg"), add_file("b.jpg")};
  const Path other = temp.write("other.jpg", "someone else's");
  trash.after_move = [&] { std::filesystem::rename(other, temp / "photos/b.jpg"); };
  EXPECT_FALSE(must(move_to_trash(db, ids, trash, writer)).photos.at(1).removed_from_catalog);
  EXPECT_EQ(temp.read("photos/b.jpg"), "someone else's");
}

// Another file now lies at a photo's place: a newer card's IMG_0001.JPG in a folder imported in
// place, or another drive mounted where the photo's own was.
TEST_F(TrashTest, AFileThatIsNotTheCataloguedOneStaysAndIsReportedAsChanged) {
  const Ids ids = {add_file("a.jpg"), add_file("b.jpg"), add_file("c.jpg"), add_file("d.jpg")};
  const std::string fingerprint =
      must(files::fingerprint(must(temp.dir("photos").open_file("a.jpg")), 5));
  run("UPDATE image_meta SET file_size = 5, quick_fp = ?1", fingerprint);
  run("UPDATE image_meta SET file_size = NULL, quick_fp = NULL WHERE image_id = ?1", ids[3]);
  temp.write("photos/b.jpg", "54321");
  temp.write("photos/c.jpg", "123456");
  temp.write("photos/d.jpg", "nothing recorded to go by");

  const TrashOutcome outcome = must(move_to_trash(db, ids, trash, writer));
  std::vector<std::pair<bool, bool>> removed_and_changed;
  for (const TrashPhotoResult& photo : outcome.photos) {
    removed_and_changed.emplace_back(photo.removed_from_catalog, photo.changed);
  }
  EXPECT_THAT(removed_and_changed, ElementsAre(std::pair(true, false), std::pair(false, true),
                                               std::pair(false, true), std::pair(true, false)));
  EXPECT_THAT(temp.files("photos"), ElementsAre("b.jpg", "c.jpg"));
  EXPECT_EQ(temp.read("photos/b.jpg"), "54321");

  // The volume that the root was on, once it is known, must be the one at the path.
  const ImageId e = add_file("e.jpg");
  run("UPDATE image_meta SET file_size = 5, quick_fp = ?1 WHERE image_id = ?2", fingerprint, e);
  run("UPDATE roots SET volume_uuid = '1A2B-3C4D'");
  for (const std::string uuid : {"9999-0000", "1a2b3c4d"}) {
    files::set_mount_source(
        [&] { return files::MountTable{{{"/dev/sdz1", temp.path(), "exfat", uuid}}}; });
    const TrashOutcome moved = must(move_to_trash(db, Ids{e}, trash, writer));
    EXPECT_EQ(moved.photos.at(0).changed, uuid == "9999-0000") << uuid;
  }
  files::set_mount_source({});
  EXPECT_FALSE(temp.exists("photos/e.jpg"));
}

// The usual case: the photos on an external drive, the catalog on an internal disk that is full.
// Going on would put every photo in the Trash and leave every one in the library.
TEST_F(TrashTest, ACatalogThatCannotLetAPhotoGoStopsTheMoveThere) {
  const Ids ids = {add_file("a.jpg"), add_file("b.jpg"), add_file("c.jpg")};
  int steps = 0;
  const TrashWriter full = [&](const WriterStep& step) -> SqlResult<void> {
    // The notes of what is to move, then the first photo's rows, then the second's.
    if (++steps == 3) return fail(sqlite::Error{SQLITE_FULL, "database or disk is full"});
    return step(db);
  };
  const TrashOutcome outcome = must(move_to_trash(db, ids, trash, full));
  ASSERT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.stopped->photo, 1);
  EXPECT_TRUE(outcome.stopped->error.is_full());
  EXPECT_TRUE(outcome.photos[1].files[0].moved_to_trash);
  EXPECT_FALSE(outcome.photos[2].files[0].moved_to_trash);
  EXPECT_THAT(temp.files("photos"), ElementsAre("c.jpg"));
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(2, 3));

  // Once there is room, the next opening takes out the photo that is in the Trash, and only it.
  EXPECT_EQ(must(finish_cut_off_trash(db)), 1);
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(3));
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending"), 0);
}

// The library may open while the photos' drive is away, or after a restart that gave the drive
// another device number. A photo in the Trash leaves the library once its folder is seen again.
TEST_F(TrashTest, AMoveCutOffIsFinishedOnceItsFolderIsSeenAgain) {
  const Ids ids = {add_file("a.jpg"), add_file("b.jpg")};
  int steps = 0;
  const TrashWriter full = [&](const WriterStep& step) -> SqlResult<void> {
    if (++steps == 2) return fail(sqlite::Error{SQLITE_FULL, "database or disk is full"});
    return step(db);
  };
  ASSERT_TRUE(must(move_to_trash(db, ids, trash, full)).stopped);
  EXPECT_THAT(temp.files("photos"), ElementsAre("b.jpg"));

  std::filesystem::rename(temp / "photos", temp / "away");
  EXPECT_EQ(must(finish_cut_off_trash(db)), 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending"), 1) << "kept while the folder is away";
  temp.dir("photos");
  EXPECT_EQ(must(finish_cut_off_trash(db)), 0) << "an empty folder in its place is not it";
  std::filesystem::remove(temp / "photos");
  std::filesystem::rename(temp / "away", temp / "photos");
  run("UPDATE trash_pending SET device = device + 1, folder = json_set(folder, '$.device', 7)");
  EXPECT_EQ(must(finish_cut_off_trash(db)), 1);
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(ids[1]));
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending"), 0);
}

// A folder located at its new path takes the notes of a move cut off along, so that the photo in
// the Trash leaves the library rather than being kept as missing for good.
TEST_F(TrashTest, AMoveCutOffIsFinishedWhereItsFolderWasLocated) {
  const Ids ids = {add_file("day/a.jpg"), add_file("day/b.jpg")};
  for (const ImageId id : ids) {
    run("UPDATE image_meta SET file_size = 5, quick_fp = ?2 WHERE image_id = ?1", id,
        files::quick_fp_of(5, ByteView("12345")));
  }
  int steps = 0;
  const TrashWriter full = [&](const WriterStep& step) -> SqlResult<void> {
    if (++steps == 2) return fail(sqlite::Error{SQLITE_FULL, "database or disk is full"});
    return step(db);
  };
  ASSERT_TRUE(must(move_to_trash(db, ids, trash, full)).stopped);

  std::filesystem::rename(temp / "photos", temp / "moved");
  const PreparedRelink relink =
      must(probe_verified_relink(must(snapshot_relink(db, 1, (temp / "moved").native()))));
  must(apply_relink(db, relink));
  EXPECT_EQ(must(finish_cut_off_trash(db)), 1);
  EXPECT_THAT(all("SELECT id FROM images ORDER BY id"), ElementsAre(ids[1]));
  EXPECT_EQ(one("SELECT COUNT(*) FROM trash_pending"), 0);
}

TEST_F(TrashTest, NothingMovesWhileTheCatalogsDiskIsFull) {
  const testing::SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs privileges";
  CatalogConnection library = testing::create_library(disk / "library");
  const testing::CatalogRows rows(library, temp / "photos");
  temp.write("photos/a.jpg", "12345");
  const Ids ids = {rows.add_photo({"a.jpg"}).id};
  disk.fill();
  const TrashWriter writer = [&](const WriterStep& step) { return step(library); };
  EXPECT_EQ(must_fail(move_to_trash(library, ids, trash, writer)).code, EditErrorCode::disk_full);
  EXPECT_TRUE(temp.exists("photos/a.jpg"));
}

// Moves into a folder of the test's, and makes the move durable, as a desktop's trash may not.
struct FolderTrash : FakeTrash {
  explicit FolderTrash(const Path& folder) : folder(folder) {}
  IoResult<void> move_to_trash(const Path& file) const override {
    const files::Dir from = TRY(files::Dir::open(file.parent_path()));
    const files::Dir to = TRY(files::Dir::open(folder));
    TRY(from.rename(file.filename().native(), to, file.filename().native()));
    TRY(to.sync());
    return from.sync();
  }
  Path folder;
};

// After a power cut at any sync, each photo is either in its place and in the library, or in the
// Trash and out of it, once the library has opened again.
TEST(TrashPowerCut, AMoveCutOffAnywhereIsFinishedWhenTheLibraryOpens) {
  const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"};
  int finished_on_opening = 0;
  for (int sync_point = 1;; ++sync_point) {
    SCOPED_TRACE(sync_point);
    testing::PowerCut power;
    testing::TempDir temp;
    std::optional db = testing::create_library(temp / "library");
    const FolderTrash trash(temp.dir("Trash").path().value());
    Ids ids;
    for (const std::string& name : names) {
      temp.write("photos/" + name, "12345");
      ids.push_back(testing::CatalogRows(*db, temp / "photos").add_photo({name}).id);
    }
    power.arm(temp.path(), sync_point);
    const TrashWriter writer = [&](const WriterStep& step) { return step(*db); };
    (void)move_to_trash(*db, ids, trash, writer);
    const bool cut = power.out();
    db.reset();
    power.power_on();

    const CatalogLease::Share lease = must(CatalogLease::acquire(temp / "library", {}));
    CatalogConnection opened = must(open_catalog_leased(lease));
    finished_on_opening += static_cast<int>(must(finish_cut_off_trash(opened)));
    const testing::CatalogRows rows(opened);
    for (const std::string& name : names) {
      const bool listed = rows.one("SELECT COUNT(*) FROM images WHERE filename = ?1", name) == 1;
      EXPECT_EQ(listed, temp.exists("photos/" + name)) << name;
      EXPECT_TRUE(temp.exists("photos/" + name) || temp.exists("Trash/" + name)) << name;
    }
    if (!cut) break;
  }
  EXPECT_GT(finished_on_opening, 0);
}

}  // namespace
}  // namespace vorlen::catalog
