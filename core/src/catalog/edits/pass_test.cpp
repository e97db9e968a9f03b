/*
 * Exercises a culling pass over one small shoot, with plain SQL standing in for edits made
 * elsewhere. A session takes visits, then hands out a finish plan that commit_finish accepts only
 * while it still holds. SQL changes reach the kept progress through refresh_if_changed, while
 * plan_finish counts from the database. The pair is expected to act as one photo under id 3.
 */
#include "catalog/edits/pass.h"

#include <gmock/gmock.h>

#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;

// In order of capture: the pair 3 and 4, of which only 4 is a member; 2; and the undated 1.
struct PassTest : ::testing::Test, testing::TestCatalog {
  PassTest() {
    // Ids follow the order of these calls, and the number beside a name is its capture time, which
    // puts the pair (100) before photo 2 (200).
    add_photo({"a.jpg"});
    add_photo({"b.jpg", 200});
    add_photo({"c.CR3", 100});
    add_photo({"c.jpg", 100});
    pair(3, 4);
    shoot = add_shoot("Wedding", {1, 2, 4}).uid;
  }

  PassSession start(PassScope scope = PassScope::all) {
    return must(PassSession::start_scoped(db, shoot, scope));
  }

  std::string shoot;
};

TEST_F(PassTest, EndsWhenEveryPhotoWasSeenOrDecidedAndCountsOnce) {
  PassSession pass = start();
  EXPECT_EQ(must(pass.plan_finish(db)).first_unvisited, 3);
  // Both ids of the pair make one visit, and 99, which is no photo here, is accepted without
  // counting.
  for (const ImageId id : {4, 3, 99}) must(pass.visit(db, id));
  EXPECT_EQ(pass.progress().visited, 1);
  const FinishPlan early = must(pass.plan_finish(db));
  // The undated photo 1 sorts last, so 2 is the first one left.
  EXPECT_EQ(std::pair(early.remaining, early.first_unvisited.value()), std::pair(2UL, 2L));
  EXPECT_EQ(must(pass.unvisited_ids(db)), (std::vector<ImageId>{1, 2}));
  EXPECT_FALSE(must(pass.commit_finish(db, early)));

  run("UPDATE images SET cull = 3 WHERE id IN (1, 2)");
  const FinishPlan stale = must(pass.plan_finish(db));
  // Photo 2 is still decided after this and nothing remains, but the plan is refused because a
  // decision changed since it was made.
  run("UPDATE images SET cull = 1 WHERE id = 2");
  EXPECT_FALSE(must(pass.commit_finish(db, stale)));
  run("INSERT INTO shoot_membership_batch VALUES (1)");
  EXPECT_FALSE(must(pass.commit_finish(db, must(pass.plan_finish(db)))));
  run("DELETE FROM shoot_membership_batch");

  // The second commit succeeds too, yet adds no further pass.
  for (int time = 0; time < 2; ++time)
    EXPECT_TRUE(must(pass.commit_finish(db, must(pass.plan_finish(db)))));
  EXPECT_EQ(pass.progress().passes_after, 1);
  // Indexed by cull value: the pair holds 0, photo 2 holds 1 and photo 1 holds 3.
  EXPECT_EQ(pass.progress().eligible, (CullCounts{{1, 1, 0, 1}}));
  EXPECT_EQ(start().progress().passes_before, 1);
}

// The progress keeps its count of what stands in the way by itself, and must agree with the
// finish, which counts afresh.
TEST_F(PassTest, CountsWhatIsNeitherVisitedNorDecidedAsTheFinishDoes) {
  PassSession pass = start();
  struct Step {
    std::string_view sql;  // Else a visit.
    ImageId visit = 0;
    std::uint64_t remaining;
  };
  const std::vector<Step> steps{
      {.remaining = 3},
      {.visit = 2, .remaining = 2},                                        // visited, undecided
      {.sql = "UPDATE images SET cull = 3 WHERE id = 1", .remaining = 1},  // decided, unvisited
      {.visit = 1, .remaining = 1},
      {.sql = "UPDATE images SET cull = 1 WHERE id = 3", .remaining = 0},  // the pair's RAW
      {.sql = "UPDATE images SET cull = 0 WHERE id = 3", .remaining = 1},  // undone
      {.visit = 3, .remaining = 0},
      {.sql = "UPDATE images SET cull = 0", .remaining = 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql.empty() ? "visit " + std::to_string(step.visit) : std::string(step.sql));
    if (step.sql.empty()) {
      // The first step has neither SQL nor a visit and checks the starting state.
      if (step.visit) must(pass.visit(db, step.visit));
    } else {
      run(step.sql);
      must(pass.refresh_if_changed(db));
    }
    EXPECT_EQ(pass.progress().remaining, step.remaining);
    EXPECT_EQ(must(pass.plan_finish(db)).remaining, step.remaining);
  }
}

TEST_F(PassTest, FollowsDecisionsAndMembershipThatChangeElsewhere) {
  PassSession pass = start();
  const PassProgress& progress = pass.progress();
  must(pass.visit(db, 2));
  run("UPDATE images SET cull = 2 WHERE id IN (3, 4)");
  must(pass.refresh_if_changed(db));
  EXPECT_EQ(progress.eligible, (CullCounts{{2, 0, 1, 0}}));

  // Photo 2, the only one visited, gives its place to a new photo, so the visited count falls from
  // 1 to 0.
  run("UPDATE shoot_images SET image_id = ?1 WHERE image_id = 2", add_photo({.cull = 1}).id);
  must(pass.refresh_if_changed(db));
  EXPECT_EQ(std::tuple(progress.new_photos, progress.no_longer_in_shoot, progress.visited),
            std::tuple(1, 1, 0));

  must(pass.include_new(db));
  // The snapshot still counts the photo that left: three at the start and one new make 4, while
  // the eligible ones add up to 3.
  EXPECT_EQ(std::tuple(progress.new_photos, progress.snapshot_total), std::tuple(0, 4));
  EXPECT_EQ(progress.eligible, (CullCounts{{1, 1, 1, 0}}));
}

TEST_F(PassTest, APassOverKeepersHoldsThoseOfItsStart) {
  EXPECT_FALSE(must(start(PassScope::picks_and_maybes).plan_finish(db)).ready);
  run("UPDATE images SET cull = 1 WHERE id IN (3, 4)");
  PassSession pass = start(PassScope::picks_and_maybes);
  // Photo 1 takes the value that brought the pair into the scope, and the pair moves to 3; the
  // pass must still hold the pair alone.
  run("UPDATE images SET cull = iif(id = 1, 1, 3)");
  must(pass.include_new(db));
  must(pass.refresh_if_changed(db));
  EXPECT_THAT(must(pass.visible_ids(db)), ElementsAre(3));
  EXPECT_EQ(pass.progress().eligible, (CullCounts{{0, 0, 0, 1}}));
  EXPECT_EQ(pass.progress().new_photos, 0);
}

TEST_F(PassTest, APassOverKeepersIsRecordedWithoutCountingAsAPassOverTheShoot) {
  run("UPDATE images SET cull = 1 WHERE id IN (3, 4)");
  PassSession pass = start(PassScope::picks_and_maybes);
  // No visit is needed: the pair is already decided, so nothing remains.
  EXPECT_TRUE(must(pass.commit_finish(db, must(pass.plan_finish(db)))));
  EXPECT_EQ(pass.progress().passes_after, 0);
  EXPECT_EQ(start().progress().passes_before, 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM cull_pass_completions WHERE pass_uid = ?1",
                pass.progress().pass_uid),
            1);
  EXPECT_EQ(one("SELECT cull_activity_at IS NOT NULL FROM shoots"), 1);
}

}  // namespace
}  // namespace vorlen::catalog
