/*
 * Checks burst grouping, choices, rebuilds and suggestions, those that need a database against a
 * catalog made anew for each test. A test lays out a shoot by capture times, rebuilds it and
 * compares the member ids of the bursts. Photos are numbered from 1 in the order of their times,
 * which the expected groups and the SQL rely on. The writer shares the test's connection and runs
 * a hook before each step, through which a test can edit photos in the middle of a rebuild.
 */
#include <gmock/gmock.h>

#include "catalog/edits/bursts/choice.h"
#include "catalog/edits/bursts/grouping.h"
#include "catalog/edits/bursts/rebuild.h"
#include "catalog/edits/bursts/suggest.h"
#include "preview/codecs/jpeg.h"
#include "testing/picture.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::bursts {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;

std::vector<Group> frames_of(const std::vector<Burst>& bursts) {
  std::vector<Group> groups;
  for (const Burst& burst : bursts) {
    groups.emplace_back();
    for (const Member& member : burst.members) groups.back().push_back(member.id);
  }
  return groups;
}

struct BurstsTest : ::testing::Test, testing::TestCatalog {
  void shoot_at(const std::vector<std::int64_t>& times) {
    std::vector<ImageId> ids;
    for (const std::int64_t time : times) ids.push_back(add_photo({.capture_ts = time}).id);
    shoot = add_shoot("Match", ids).uid;
  }
  auto rebuild() { return rebuilder.rebuild_with_reader(writer, shoot); }

  std::function<void()> before_each_write = [] {};
  // Opening the shoot goes through here too, so the hook also runs before steps that write no
  // groups.
  const WriterSlot writer = [this](const WriterStep& step) {
    before_each_write();
    return step(db);
  };
  BurstRebuilder rebuilder;
  std::string shoot;
};

TEST(Compatible, EveryFactThatBothFramesHaveMustAgree) {
  // With this anchor at 100 and the last frame at 109, a frame at 110 passes with a gap of 1 and a
  // span of 10, while 111 fails on its span of 11 alone. A size of 3000 by 4000 gives 1.33 against
  // the anchor's 1.5, which is 0.11 of the larger, and fFf differs from the zeros in just 12 bits.
  const Candidate anchor{1, 100, 1, "0000000000000000", 24, 6000, 4000};
  const Candidate last{2, 109};
  const std::pair<Candidate, bool> cases[] = {
      {{3, 110}, true},
      {{3, 111}, false},
      {{3, 108}, false},
      {{3}, false},
      {{3, 110, 2}, false},
      {{.capture_ts = 110, .focal_length = 32}, true},
      {{.capture_ts = 110, .focal_length = 35}, false},
      {{.capture_ts = 110, .width = 3000, .height = 4000}, true},
      {{.capture_ts = 110, .width = 1600, .height = 900}, false},
      {{3, 110, 1, "0000000000000fFf"}, true},
      {{3, 110, 1, "0000000000001fff"}, false},
      {{3, 110, 1, "000000000000000g"}, false},
      {{3, 110, 1, "00"}, false},
      {{.capture_ts = 110, .dated_by_file = true}, false},
      {{.capture_ts = 110, .camera_id = 1, .dated_by_file = true}, true}};
  for (const auto& [next, joins] : cases) {
    EXPECT_EQ(compatible(anchor, last, next), joins) << &next - &cases[0].first;
  }
  const Candidate undated{.id = 1, .capture_ts = 100, .dated_by_file = true};
  EXPECT_FALSE(compatible(undated, undated, {.id = 2, .capture_ts = 100}));
}

// Files copied together share their modified time, which is all that an undated file has.
TEST_F(BurstsTest, FramesDatedOnlyByTheirFilesFormNoBurst) {
  shoot_at({500, 500, 500, 900, 901});
  // Leaves frames 1 to 3 with no time but that of their files, so their equal stamps do not join
  // them.
  run("UPDATE image_meta SET exif_capture_ts = NULL WHERE capture_ts = 500");
  EXPECT_THAT(frames_of(must(rebuild())), ElementsAre(Group{4, 5}));
}

TEST_F(BurstsTest, RunsAreCutAtPausesAndAtThirtyTwoFrames) {
  std::vector<std::int64_t> times = {0, 1, 2, 5};
  // Frame 4 comes 3 seconds after frame 3 and stays alone, so it is in no group. The 34 frames at
  // 100 have ids 5 to 38, and the first run of them is full at id 36.
  times.resize(4 + 34, 100);
  shoot_at(times);
  const auto groups = frames_of(must(rebuild()));
  EXPECT_THAT(groups, ElementsAre(Group{1, 2, 3}, ::testing::SizeIs(32), Group{37, 38}));
}

TEST_F(BurstsTest, OnlyAChangeByAnyConnectionRewritesTheGroups) {
  shoot_at({0, 1, 50});
  const std::int64_t id = must(rebuild()).at(0).id;
  // Neither a cull mark nor a photo outside the shoot enters the fingerprint, so the stored group
  // keeps its row and id.
  run("UPDATE images SET cull = 1");
  add_photo();
  EXPECT_EQ(must(rebuild()).at(0).id, id);

  // Goes through a second connection, so it is the data version that gives this write away.
  must(must(db.open_worker()).execute("UPDATE images SET capture_ts = 2 WHERE id = 3"));
  EXPECT_THAT(frames_of(must(rebuild())), ElementsAre(Group{1, 2, 3}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM image_groups"), 1);
}

TEST_F(BurstsTest, AChoiceKeepsItsFramesTogetherAndKnowsWhenOneIsGone) {
  shoot_at({0, 1, 2});
  must(choose_in(db, must(rebuild()).at(0), 2));
  // Puts a minute between frames, so no run is left and only the snapshot of the choice can hold 2
  // and 3 together.
  run("UPDATE images SET capture_ts = id * 60");
  run("DELETE FROM images WHERE id = 1");
  const auto bursts = must(rebuild());
  EXPECT_THAT(frames_of(bursts), ElementsAre(Group{2, 3}));
  EXPECT_EQ(std::tuple(bursts[0].preferred, bursts[0].expected_count, bursts[0].incomplete),
            std::tuple(2, 3, true));
}

TEST_F(BurstsTest, ReadersSeeOneWholeGroupingWhateverInterruptsARebuild) {
  shoot_at({0, 1, 50, 60});
  must(rebuild());
  run("UPDATE images SET capture_ts = 51 WHERE id = 4");
  const std::vector<Group> before = {{1, 2}};
  const std::vector<Group> after = {{1, 2}, {3, 4}};

  // An edit whenever new groups wait behind their marker spoils every attempt.
  bool keep_editing = true;
  before_each_write = [&] {
    EXPECT_THAT(frames_of(must(list(db, 1))), ::testing::AnyOf(before, after));
    // Four rows are the old group, the marker and the two new groups.
    if (keep_editing && one("SELECT COUNT(*) FROM image_groups") == 4)
      run("UPDATE image_meta SET iso = 1");
  };
  EXPECT_EQ(must_fail(rebuild()).kind, BurstStoreError::Kind::conflict);
  EXPECT_EQ(frames_of(must(list(db, 1))), before);

  keep_editing = false;
  EXPECT_EQ(frames_of(must(rebuild())), after);
  EXPECT_EQ(one("SELECT COUNT(*) FROM image_groups"), 2);
}

TEST(Suggest, NamesTheSharpestOfTheFramesThatCanBeMeasured) {
  const auto jpeg = [](int grain) {
    return must(preview::encode_jpeg(testing::picture({256, 192}, 1, grain), 95));
  };
  std::map<ImageId, Bytes> previews = {
      {1, jpeg(0)}, {2, jpeg(40)}, {3, {1, 2, 3}}, {4, jpeg(20)}, {5, jpeg(20)}};
  const PreviewReader read = [&](const Member& member) { return previews.at(member.id); };
  // Frame 2 has the strongest grain but is missing, and the bytes of 3 are no picture, which
  // leaves 4 ahead of 1.
  EXPECT_EQ(suggest({.members = {{1}, {.id = 2, .missing = true}, {3}, {4}}}, read), 4);
  EXPECT_EQ(suggest({.members = {{5}, {4}}}, read), 4);
  EXPECT_EQ(suggest({.members = {{1}, {3}}}, read), std::nullopt);
}

}  // namespace
}  // namespace vorlen::catalog::bursts
