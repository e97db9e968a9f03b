#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sqlite3.h>

#include "catalog/roots/identity_backfill.h"
#include "catalog/roots/relink.h"
#include "catalog/roots/sample.h"
#include "catalog/store/path_key.h"
#include "files/digest.h"
#include "testing/own_mount.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using Code = RootErrorCode;

// Root 1 is "photos", with two fingerprinted photos whose files hold their own names.
struct Roots : ::testing::Test, testing::TestCatalog {
  Roots() {
    for (const char* name : {"a.CR3", "day/b.JPG"}) {
      temp.write(Path("photos") / name, name);
      add_photo({name});
    }
    must(identity_backfill::run(db));
  }

  RootResult<PreparedRelink> prepare(const Path& folder) {
    return probe_verified_relink(TRY(snapshot_relink(db, 1, (temp / folder).native())));
  }
  std::string root_path() { return must(get_root(db, 1)).path; }
};

TEST_F(Roots, NeverOverlapAndGoOnlyWhenEmpty) {
  const auto add = [&](const Path& path) {
    return add_root_in(db, path, RootKind::import, "x", std::nullopt);
  };
  EXPECT_EQ(must_fail(add("relative")).code, Code::invalid_root_path);
  EXPECT_EQ(must_fail(add("/a/../b")).code, Code::invalid_root_path);
  EXPECT_EQ(must_fail(add(temp / "photos/day")).message, "root overlaps existing root 1");
  EXPECT_EQ(must_fail(add(temp.path())).code, Code::root_overlap);
  const std::int64_t id = must(add(temp / "photos 2"));

  EXPECT_EQ(must_fail(remove_root(db, 1)).message,
            "root 1 still contains 2 images or 0 import folders");
  must_fail(remove_root(db, id, [] { return SqlResult<void>(fail(sqlite::Error{1, "no"})); }));
  must(remove_root(db, id));
  EXPECT_EQ(must_fail(remove_root(db, id)).code, Code::root_not_found);
}

// The same folder at a second path: a bind mount stands for a drive mounted twice.
TEST_F(Roots, KnowAFolderByWhatItIsAsWellAsByItsPath) {
  // Root 2 holds c.CR3, of which the first root has a copy.
  const std::int64_t other = add_root(temp / "other");
  for (const char* path : {"other/c.CR3", "photos/day/c.CR3"}) temp.write(path, "c.CR3");
  add_photo({.path = "c.CR3", .root_id = other});
  must(identity_backfill::run(db));
  temp.dir("again");
  std::string why_not;
  const auto again = testing::OwnMount::bind(temp / "photos", temp / "again", why_not);
  if (!again) GTEST_SKIP() << "skipped, since it may not mount: " << why_not;
  const std::vector<Root> roots = must(list_roots(db));

  // The root's own folder reached by another path is told from one that overlaps it.
  EXPECT_EQ(must_fail(check_root_identity(temp / "again", roots)).code, Code::root_elsewhere);
  EXPECT_EQ(must_fail(check_root_identity(temp / "again/day", roots)).code, Code::root_overlap);
  must(check_root_identity(temp / "elsewhere", roots));
  EXPECT_EQ(must_fail(probe_verified_relink(
                          must(snapshot_relink(db, other, (temp / "again/day").native()))))
                .code,
            Code::root_overlap);
}

// After a restart a drive may mount at another path, and leave an empty folder at the old one. Its
// root is known by the folder's identity, taken when the root was added, and no second root is
// made over its photos; a relink keeps the identity of the folder it moves to.
TEST_F(Roots, KnowARootWhoseDriveMountsAtAnotherPath) {
  const Path drive = temp / "media/Photos";
  temp.write("media/Photos/2024/a.JPG", "a");
  const std::int64_t id = must(add_root_in(db, drive, RootKind::import, "Photos",
                                           must(files::SourceIdentity::of_path(drive))));
  std::filesystem::rename(drive, temp / "media/Photos1");
  temp.dir("media/Photos");
  const std::vector<Root> roots = must(list_roots(db));
  const RootError same = must_fail(check_root_identity(temp / "media/Photos1", roots));
  EXPECT_EQ(std::tuple(same.code, same.root_id), std::tuple(Code::root_elsewhere, id));
  EXPECT_EQ(must_fail(check_root_identity(temp / "media/Photos1/2024", roots)).message,
            fmt::format("root is the same folder as existing root {}, or overlaps it", id));
  must(check_root_identity(temp / "media/Other", roots));
  // Its photos copied from there would come in again as new ones; but the empty folder at its old
  // path is another folder, whose photos may be copied.
  for (const char* source : {"media/Photos1", "media/Photos1/2024"}) {
    EXPECT_FALSE(check_copy_source(temp / source, roots)) << source;
  }
  must(check_copy_source(drive, roots));
  EXPECT_EQ(must_fail(check_root_identity(drive, roots)).code, Code::root_overlap);

  temp.write("moved/a.CR3", "a.CR3");
  temp.write("moved/day/b.JPG", "day/b.JPG");
  must(apply_relink(db, must(prepare("moved"))));
  std::filesystem::rename(temp / "moved", temp / "moved again");
  EXPECT_EQ(must_fail(check_root_identity(temp / "moved again", must(list_roots(db)))).code,
            Code::root_elsewhere);
}

TEST_F(Roots, RelinkToAFolderThatHasSomeOfThePhotos) {
  temp.write("moved/day/b.JPG", "day/b.JPG");
  EXPECT_EQ(must(apply_relink(db, must(prepare("moved")))).images, 2);
  EXPECT_EQ(must(get_root(db, 1)),
            (Root{1, temp / "moved", 1, must(files::SourceIdentity::of_path(temp / "moved"))}));
  EXPECT_THAT(all<std::string>("SELECT path_key FROM images ORDER BY id"),
              ElementsAre("a.CR3", "day/b.JPG"));
}

TEST_F(Roots, RefuseAFolderWithOtherFiles) {
  temp.dir("empty");
  temp.write("longer/a.CR3", "a.CR3 and more");
  temp.write("different/a.CR3", "b.CR3");
  temp.dir("folder/a.CR3");
  temp.write("taken/a.CR3", "a.CR3");
  add_root(temp / "taken/inner");
  const std::vector<std::pair<Path, Code>> cases = {
      {"nowhere", Code::relink_target_missing},   {"empty", Code::relink_unverifiable},
      {"longer", Code::relink_size_mismatch},     {"different", Code::relink_fingerprint_mismatch},
      {"folder", Code::relink_identity_read},     {"taken", Code::root_overlap},
      {"photos/", Code::root_separator_mismatch},
  };
  for (const auto& [folder, code] : cases)
    EXPECT_EQ(must_fail(prepare(folder)).code, code) << folder;

  run("UPDATE image_meta SET quick_fp = NULL");
  EXPECT_EQ(must_fail(prepare("photos")).code, Code::relink_identity_unavailable);
  run("UPDATE images SET rel_path = '/../photos/a.CR3' WHERE id = 1");
  EXPECT_EQ(must_fail(prepare("photos")).code, Code::unsafe_image_path);
}

// A folder that moves to a drive of another kind gets that drive's keys, even where a photo's new
// key is the one that another photo has until then.
TEST_F(Roots, RelinkRekeysThePhotosForTheNewDrive) {
  PreparedRelink prepared = must(prepare("photos"));
  prepared.rules = {.case_insensitive = true};
  const std::vector<std::string> paths =
      all<std::string>("SELECT rel_path FROM images ORDER BY id");
  std::vector<std::string> keys;
  for (const std::string& path : paths) keys.push_back(*path_key(path, prepared.rules));
  run("UPDATE images SET path_key = 'elsewhere' WHERE id = 1");
  run("UPDATE images SET path_key = ?1 WHERE id = 2", keys[0]);

  EXPECT_EQ(must(apply_relink(db, prepared)).pending_keys, 0);
  EXPECT_EQ(all<std::string>("SELECT path_key FROM images ORDER BY id"), keys);

  prepared = must(prepare("photos"));
  prepared.rules.reset();
  EXPECT_EQ(must(apply_relink(db, prepared)).pending_keys, 2);
  EXPECT_THAT(all<std::string>("SELECT path_key_state FROM images WHERE path_key IS NULL"),
              ElementsAre("pending", "pending"));
}

TEST_F(Roots, RelinkChangesNothingIfAnythingElseHas) {
  temp.write("moved/a.CR3", "a.CR3");
  const PreparedRelink before_import = must(prepare("moved"));
  add_photo({"A.cr3"});
  EXPECT_EQ(must_fail(apply_relink(db, before_import)).code, Code::relink_retry);

  PreparedRelink prepared = must(prepare("moved"));
  prepared.rules = {.case_insensitive = true};
  EXPECT_EQ(must_fail(apply_relink(db, prepared)).message,
            "relink produces a path-key collision at image 3");

  // A folder put in the verified one's place after the probe has none of its photos.
  prepared.rules.reset();
  std::filesystem::rename(temp / "moved", temp / "moved again");
  temp.dir("moved");
  EXPECT_EQ(must_fail(is_still_verified(prepared)).code, Code::relink_retry);
  EXPECT_EQ(root_path(), temp / "photos");
  EXPECT_EQ(one("SELECT count(path_key) FROM images"), 3);
}

TEST_F(Roots, RelinkOneOriginalWithinTheRoots) {
  const Path renamed = temp.write("other/renamed.CR3", "a.CR3");
  EXPECT_EQ(must_fail(relink_original(db, 1, renamed)).code, Code::relink_outside_roots);
  const std::int64_t other = add_root(temp / "other");
  EXPECT_EQ(must_fail(relink_original(db, 2, renamed)).code, Code::relink_size_mismatch);

  // The same once the root's folder has been swapped for another after the probe.
  const PreparedOriginal before_swap =
      must(probe_original(must(snapshot_original(db, 1)), renamed));
  std::filesystem::rename(temp / "other", temp / "other before");
  temp.write("other/renamed.CR3", "a.CR3");
  EXPECT_EQ(must_fail(is_still_verified(before_swap)).code, Code::relink_retry);

  run("UPDATE images SET missing_since = 'then'");
  must(relink_original(db, 1, renamed));
  EXPECT_EQ(
      one("SELECT root_id FROM images WHERE rel_path = '/renamed.CR3' AND missing_since IS NULL"),
      other);
  EXPECT_THAT(all("SELECT rowid FROM images_fts WHERE images_fts MATCH 'renamed'"), ElementsAre(1));
}

TEST_F(Roots, BackfillPausesResumesAndTellsUnreadableFromOffline) {
  temp.write("photos/grown.JPG", "grown");
  const std::int64_t grown = add_photo({"grown.JPG"}).id;
  run("UPDATE image_meta SET file_size = 1 WHERE image_id = ?1", grown);
  const std::int64_t gone = add_photo({"gone.JPG"}).id;
  add_photo({.root_id = add_root(temp / "unplugged")});

  int allowed = 1;
  const auto first =
      must(identity_backfill::run(db, {.may_proceed = [&] { return allowed-- > 0; }}));
  EXPECT_TRUE(first.paused);
  const auto rest = must(identity_backfill::run(db, {first.resume_after}));
  EXPECT_FALSE(rest.paused);
  EXPECT_EQ(first.unreadable + rest.unreadable, 2);
  EXPECT_EQ(rest.root_unavailable, 1);
  EXPECT_THAT(all("SELECT image_id FROM image_meta WHERE identity_check = 'unreadable'"),
              ElementsAre(grown, gone));

  temp.write("photos/gone.JPG", "back");
  EXPECT_EQ(must(identity_backfill::run(db, {.retry_unreadable = false})).fingerprinted, 0);
  EXPECT_EQ(must(identity_backfill::run(db)).fingerprinted, 1);
  EXPECT_EQ(
      one<std::string>(
          "SELECT quick_fp FROM image_meta WHERE image_id = ?1 AND identity_check IS NULL", gone),
      files::quick_fp_of(4, "back"));
  EXPECT_EQ(must(identity_backfill::count_pending(db)), 2);
}

// The photos still to be fingerprinted are found from their own index, so a library whose photos
// all have their identity neither counts nor walks them at each opening.
TEST_F(Roots, BackfillLooksOnlyAtThePhotosThatItLacks) {
  constexpr int identified = 400;
  for (int photo = 0; photo < identified; ++photo) add_photo({fmt::format("{}.JPG", photo)});
  run("UPDATE image_meta SET quick_fp = 'known', file_size = 1");
  const std::int64_t lacking = add_photo({"lacking.JPG"}).id;
  run("UPDATE image_meta SET identity_check = 'unreadable' WHERE image_id = ?1", lacking);

  // The steps of SQLite's machine that `work` takes.
  const auto counted = [&](const auto& work) {
    int steps = 0;
    const auto step = [](void* count) {
      ++*static_cast<int*>(count);
      return 0;
    };
    sqlite3_progress_handler(db.handle(), 1, step, &steps);
    work();
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return steps;
  };
  EXPECT_EQ(must(identity_backfill::count_pending(db)), 1);  // Its statement is made and kept.
  EXPECT_LT(counted([&] { must(identity_backfill::count_pending(db)); }), identified);
  EXPECT_LT(counted([&] { must(identity_backfill::run(db, {.retry_unreadable = false})); }),
            identified);
}

TEST_F(Roots, RemovingTheSamplesLeavesTheUsersOwn) {
  const Path folder = temp / "samples";
  const std::int64_t root_id = add_root(folder);
  const testing::Added photo = add_photo({.root_id = root_id});
  run("UPDATE shoots SET uid = ?2 WHERE id = ?1", add_shoot("Samples", {photo.id}).id,
      sample::shoot_uid(must(must(sample::root(db, folder))).uid));
  EXPECT_FALSE(must(sample::shared(db, folder)));
  add_shoot("Mine", {1, photo.id});
  EXPECT_TRUE(must(sample::shared(db, folder)));

  run(R"(INSERT INTO import_jobs (uid, state, label, source_root_id, plan, started_at, app_version)
         VALUES ('j', 'paused', 'x', ?1, '{}', 'now', '1'))",
      root_id);
  EXPECT_TRUE(must(sample::import_activity(db, folder, 1)));
  EXPECT_FALSE(must(sample::import_activity(db, temp / "photos", 1)));
  EXPECT_TRUE(must(sample::handoff_activity(db, folder, "no such job")));
  EXPECT_EQ(must_fail(sample::remove(db, folder)).kind, sample::RemoveError::Kind::in_use);

  run("UPDATE import_jobs SET state = 'completed'");
  EXPECT_THAT(must(sample::remove(db, folder)), ElementsAre(photo.uid));
  EXPECT_THAT(all<std::string>("SELECT name FROM shoots"), ElementsAre("Mine"));
  EXPECT_THAT(all("SELECT rowid FROM images_fts"), ElementsAre(1, 2));
  EXPECT_THAT(all("SELECT id FROM roots"), ElementsAre(1));
}

}  // namespace
}  // namespace vorlen::catalog
