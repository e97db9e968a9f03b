/*
 * Runs the shoot edits on a test catalog and checks both what they answer and what they leave in
 * the tables. Each test starts from the fixture's four photos and two shoots, which share photo 1,
 * so an edit of one shoot can be seen to spare the other. The boolean answers matter as much as
 * the rows: an edit that finds nothing to change must say so.
 */
#include "catalog/edits/shoots.h"

#include <gmock/gmock.h>

#include "catalog/edits/cull.h"
#include "catalog/edits/grid_actions.h"
#include "catalog/edits/membership.h"
#include "catalog/edits/removal/remove_shoot.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using ::testing::UnorderedElementsAre;
using enum EditErrorCode;

// Shoot `a` holds photo 1 and the RAW of the pair 3 and 4; shoot `b` holds 1 and 2.
struct ShootsTest : ::testing::Test, testing::TestCatalog {
  ShootsTest() {
    // The photos get the ids 1 to 4 in this order, so c.CR3 is 3 and c.jpg is 4.
    for (const char* name : {"a.jpg", "b.jpg", "c.CR3", "c.jpg"}) add_photo({name});
    pair(3, 4);
    a = add_shoot("A", {1, 3}).uid;
    b = add_shoot("B", {1, 2}).uid;
  }

  std::vector<ImageId> members(const std::string& uid) {
    // Sorted by image id, so that tests can compare with `ElementsAre` whatever order the photos
    // were added in.
    return all(
        "SELECT image_id FROM shoot_images JOIN shoots ON id = shoot_id WHERE uid = ?1 ORDER BY 1",
        uid);
  }

  std::string a;
  std::string b;
};

TEST_F(ShootsTest, TextIsTrimmedAndMustBePrintableAndShort) {
  // In turn: nothing left after trimming, a tab inside, the control character U+0085 inside, and
  // one character over the limit of 512.
  for (const std::string& name :
       {std::string("  "), std::string("a\tb"), std::string("a\u0085b"), std::string(513, 'x')}) {
    EXPECT_EQ(must_fail(rename_shoot(db, a, name)).code, invalid_text) << name;
  }
  // U+0085 is refused inside a name but trimmed at its ends, which leaves the stored "A" and so no
  // change.
  EXPECT_FALSE(must(rename_shoot(db, a, "\u0085 A\t")));
  EXPECT_TRUE(must(rename_shoot(db, a, std::string(512, 'x'))));
  // A uid of 129 characters is refused for its form; "nobody" is well formed and fails only
  // because no shoot has it.
  EXPECT_EQ(must_fail(rename_shoot(db, std::string(129, 'u'), "A")).code, invalid_id);
  EXPECT_EQ(must_fail(rename_shoot(db, "nobody", "A")).message, "shoot not found");
}

TEST_F(ShootsTest, DetailsAreKeptClearedOrSet) {
  const std::string uid = must(create_shoot(db, {" C ", "old", "wedding"}));
  // Trimmed, the description is the stored one, and gray equals the color of a shoot created
  // without one, so nothing changes.
  EXPECT_FALSE(must(set_shoot_details(db, {uid, SetText{" old "}, ShootColor::gray, KeepText{}})));
  EXPECT_TRUE(must(set_shoot_details(db, {uid, ClearText{}, ShootColor::red, KeepText{}})));
  EXPECT_EQ(
      one<std::string>(
          "SELECT json_array(name, description, color, genre) FROM shoots WHERE uid = ?1", uid),
      R"(["C",null,"red","wedding"])");
}

TEST_F(ShootsTest, AMoveTakesThePairAlongAndClearsACoverThatLeaves) {
  // Photo 4 is the JPEG of the pair, and only its RAW, photo 3, is a member of `a`.
  EXPECT_EQ(must_fail(set_shoot_cover(db, a, 4)).code, image_not_in_shoot);
  EXPECT_TRUE(must(set_shoot_cover(db, a, 3)));
  EXPECT_EQ(must_fail(move_to_shoot(db, {{2}, a, b})).code, image_not_in_shoot);
  EXPECT_FALSE(must(move_to_shoot(db, {{1}, a, a})).changed);

  // Naming the JPEG moves photo 3 as well, which was the cover of `a`. COUNT of a column skips
  // NULL, so 0 means that neither shoot has a cover.
  EXPECT_TRUE(must(move_to_shoot(db, {{4}, a, b})).changed);
  EXPECT_THAT(members(a), ElementsAre(1));
  EXPECT_THAT(members(b), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(one("SELECT COUNT(cover_image_id) FROM shoots"), 0);
}

TEST_F(ShootsTest, MovingOutOfSeveralShootsAsksFirst) {
  // What the question is asked from, before any move: a JPEG is in the shoots of its RAW too.
  const std::vector<ImageId> raw_and_two{4, 2};
  EXPECT_THAT(must(shoots_of_selection(db, raw_and_two)), UnorderedElementsAre(a, b));
  const std::vector<ImageId> only_a{4};
  EXPECT_THAT(must(shoots_of_selection(db, only_a)), ElementsAre(a));
  // No photo has the id 9, and one such id fails the whole question, although photo 2 is found.
  const std::vector<ImageId> gone{2, 9};
  EXPECT_EQ(must_fail(shoots_of_selection(db, gone)).code, not_found);

  // Photo 1 is in both shoots and no source is named. Without the confirmation the move is
  // refused, and no new shoot is left behind.
  EXPECT_EQ(must_fail(move_to_shoot(db, {.image_ids = {1}})).code, move_confirmation_required);
  EXPECT_EQ(one("SELECT COUNT(*) FROM shoots"), 2);

  // With no target named, the move creates a shoot, answers its uid and takes photo 1 out of both
  // old ones.
  const EditResult moved = must(move_to_shoot(db, {.image_ids = {1}, .confirmed = true}));
  EXPECT_THAT(members(moved.created_uid.value()), ElementsAre(1));
  EXPECT_THAT(members(a), ElementsAre(3));
  EXPECT_THAT(members(b), ElementsAre(2));
}

TEST_F(ShootsTest, AddingManyPhotosRaisesTheRevisionOnce) {
  const auto revision = [&] { return one("SELECT membership_rev FROM shoots WHERE uid = ?1", a); };
  const std::int64_t before = revision();
  // Only photo 2 is new to the members 1 and 3, yet three ids are passed: the revision goes up by
  // one for the call, not for each id. The second call changes nothing and must leave it alone.
  EXPECT_TRUE(must(add_to_shoot(db, {{1, 2, 3}, a})).changed);
  EXPECT_FALSE(must(add_to_shoot(db, {{2, 4}, a})).changed);
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(one("SELECT COUNT(*) FROM shoot_membership_batch"), 0);
}

TEST_F(ShootsTest, RemovingAShootTakesOnlyWhatIsInNoOther) {
  run("INSERT INTO import_folders VALUES (1, 1, 'shared'), (2, 1, 'own')");
  // Photo 3 is alone in folder 2, so that folder must go with it, while folder 1 keeps photos 1, 2
  // and 4.
  run("UPDATE images SET import_folder_id = iif(id = 3, 2, 1)");
  run("INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, 'c', 'synced')",
      b);
  EXPECT_EQ(must_fail(remove_shoot(db, b)).code, synced_shoot);

  // Photo 1 stays because `b` holds it too. Photo 4 stays although its RAW is removed.
  EXPECT_THAT(must(remove_shoot(db, a)), ElementsAre(::testing::Field(&ImageRef::id, 3)));
  EXPECT_THAT(all("SELECT rowid FROM images_fts"), ElementsAre(1, 2, 4));
  EXPECT_THAT(all("SELECT id FROM import_folders"), ElementsAre(1));
}

TEST_F(ShootsTest, ALargeShootGoesInPartsAndTheShootWithTheLast) {
  run("INSERT INTO import_folders VALUES (1, 1, 'shared'), (2, 1, 'own')");
  run("UPDATE images SET import_folder_id = iif(id = 3, 2, 1)");
  const auto shoot_is_there = [&] { return one("SELECT COUNT(*) FROM shoots WHERE uid = ?1", a); };

  // With a limit of one photo, the first part takes photo 3 and the shoot stays, even though the
  // shared photo 1 is all it has left. The second part finds nothing to remove and takes the shoot
  // itself.
  const ShootPart first = must(remove_shoot_part(db, a, 1));
  EXPECT_THAT(first.removed, ElementsAre(::testing::Field(&ImageRef::id, 3)));
  EXPECT_FALSE(first.shoot_is_gone);
  EXPECT_EQ(shoot_is_there(), 1);
  EXPECT_THAT(all("SELECT id FROM import_folders"), ElementsAre(1));

  const ShootPart last = must(remove_shoot_part(db, a, 1));
  EXPECT_THAT(last.removed, ::testing::IsEmpty());
  EXPECT_TRUE(last.shoot_is_gone);
  EXPECT_EQ(shoot_is_there(), 0);
  EXPECT_THAT(all("SELECT rowid FROM images_fts"), ElementsAre(1, 2, 4));
  EXPECT_EQ(must_fail(remove_shoot_part(db, a)).code, not_found);
}

TEST_F(ShootsTest, ASkipAndAPassAreCountedOnceAndOnlyForTheirOwnShoot) {
  EXPECT_TRUE(must(set_shoot_skipped(db, a, true)));
  // A marker in place of the time stamp shows whether the repeated skip writes to the row.
  run("UPDATE shoots SET cull_activity_at = 'then'");
  EXPECT_FALSE(must(set_shoot_skipped(db, a, true)));
  EXPECT_EQ(one<std::string>("SELECT cull_activity_at FROM shoots WHERE uid = ?1", a), "then");

  EXPECT_TRUE(must(record_cull_pass_in(db, a, "pass")));
  EXPECT_FALSE(must(record_cull_pass_in(db, a, "pass")));
  for (const std::string& pass :
       {std::string("pass"), std::string("two\nlines"), std::string(129, 'p')}) {
    // "pass" is well formed but already recorded for `a`, so `b` cannot have it; the others fail
    // for a line break and for their length.
    EXPECT_EQ(must_fail(record_cull_pass_in(db, b, pass)).code, invalid_id) << pass;
  }
  EXPECT_THAT(all("SELECT cull_passes FROM shoots ORDER BY id"), ElementsAre(1, 0));
}

TEST_F(ShootsTest, AConvertedLibraryLogsWhatTheOldVersionKnows) {
  run("UPDATE images SET origin = 'converted', uid = 'old' WHERE id = 2");
  const auto native = one<std::string>("SELECT uid FROM images WHERE id = 4");
  // Both photos get the same two edits, but only those of the converted one are logged. Renaming
  // in normal mode adds no entry either, which leaves four.
  for (const std::string& uid : {std::string("old"), native}) {
    must(set_cull_in(db, LibraryMode::trial, uid, CullState::maybe));
    must(add_image_to_shoot_in(db, LibraryMode::trial, {a, uid}));
  }
  must(remove_image_from_shoot_in(db, LibraryMode::trial, {b, "old"}));
  must(create_shoot_in(db, LibraryMode::accepted, {"C"}));
  must(rename_shoot_in(db, LibraryMode::normal, a, "Unlogged"));

  EXPECT_THAT(all<std::string>("SELECT kind || ' ' || entity FROM change_log ORDER BY seq"),
              ElementsAre("field images", "set_add shoot_images", "set_remove shoot_images",
                          "entity_add shoots_v2"));
  EXPECT_EQ(one<std::string>("SELECT (before_value ->> 'v') || ' to ' || (after_value ->> 'v') "
                             "FROM change_log WHERE kind = 'field'"),
            "unflagged to maybe");
}

}  // namespace
}  // namespace vorlen::catalog
