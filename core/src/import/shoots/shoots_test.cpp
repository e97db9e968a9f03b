/*
 * Checks how shoots are named, how photos are put into days and how a folder's shoots are
 * proposed. The name and label tests call plain functions with fixed values. The others build a
 * folder of photos with ImportRig, and the proposal tests import from it first so that the catalog
 * has rows to count.
 */
#include <gmock/gmock.h>

#include <clocale>

#include "base/scope_exit.h"
#include "import/shoots/naming.h"
#include "import/shoots/proposals.h"
#include "testing/import_rig.h"

namespace vorlen::import {
namespace {

using testing::must;

TEST(ShootNames, AreCleanedAndCutWithoutLosingTheirDates) {
  EXPECT_EQ(propose_shoot_name("  Tr\tip "), "Trip");
  EXPECT_EQ(propose_shoot_name(" \x01 "), std::nullopt);
  EXPECT_EQ(propose_shoot_name("A", CaptureRange{10, 20}), "A (1970-01-01)");
  // The ends may come in either order: 200000 seconds floor to day 2, which is 3 January, and -1
  // to day -1.
  EXPECT_EQ(propose_shoot_name("A", CaptureRange{200'000, -1}), "A (1969-12-31 to 1970-01-03)");

  std::string accents;
  while (accents.size() < 600) accents += "é";
  // The date takes 13 of 512 bytes and leaves 499, but "é" is two bytes long and is not split, so
  // 498 remain.
  EXPECT_EQ(propose_shoot_name(accents, CaptureRange()), accents.substr(0, 498) + " (1970-01-01)");
  EXPECT_EQ(day_shoot_name(std::string(600, 'a'), 0), std::string(496, 'a') + ", Thu 1 Jan 1970");
  EXPECT_EQ(day_shoot_name(" ", -1), "Wed 31 Dec 1969");
}

// The window runs in the desktop's locale, whose names of days and months must not leak into the
// names of shoots.
TEST(CaptureDays, AreLabelledAlikeInEveryLocale) {
  const std::string before = std::setlocale(LC_TIME, nullptr);
  if (std::setlocale(LC_TIME, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  const ScopeExit restore([&] { std::setlocale(LC_TIME, before.c_str()); });
  EXPECT_EQ(day_label(0), "Thu 1 Jan");
  EXPECT_EQ(day_label(20'082), "Wed 25 Dec");
}

TEST(CaptureDays, BeginAtTheBoundaryHourAndCountFilesWithoutATime) {
  testing::ImportRig rig;
  rig.add_jpeg("late.jpg", "2026:03:13 03:59:59");
  rig.add_jpeg("b/early.jpg", "2026:03:13 04:00:00");
  // Files holding just "x" have no capture time, so the scan falls back to their modification
  // time. With the two photos they make 257 files, one more than the batch of 256 after which
  // progress is first reported.
  for (int i = 0; i < 255; ++i) rig.photos.write("plain/" + std::to_string(i) + ".jpg", "x");

  std::vector<std::uint64_t> progress;
  const auto scan = std::make_shared<CaptureScan>(
      read_capture_times(rig.photos.dir(), WalkMode::photos, {},
                         [&](std::uint64_t read) { progress.push_back(read); }));
  EXPECT_THAT(progress, ::testing::ElementsAre(256, 257));
  EXPECT_EQ(std::pair(scan->with_capture_time(), scan->file_time), std::pair(2UL, 255UL));

  const DayGrouping days = must(DayGrouping::create(scan, 4));
  // One second before the boundary still belongs to the day before.
  EXPECT_EQ(days.key_of("late.jpg"), "2026-03-12");
  EXPECT_EQ(days.key_of("b/early.jpg"), "2026-03-13");
  EXPECT_EQ(days.key_of("early.jpg"), std::nullopt);
  EXPECT_FALSE(DayGrouping::create(scan, 9).has_value());
}

TEST(Proposals, NameEachSubfolderWithTheDaysAndCountOfItsOwnPhotos) {
  testing::ImportRig rig;
  rig.add_jpeg("2024/Trip/a.jpg", "2024:05:01 10:00:00");
  rig.add_jpeg("2024/Trip/x/b.jpg", "2024:05:03 10:00:00");
  // "0" is the byte right after "/", so this file sorts directly behind everything in Trip/ and
  // would show up in its count if the range reached one name too far.
  rig.add_jpeg("2024/Trip0.jpg", "2024:07:01 10:00:00");
  rig.run({});
  // Written after the import, so New has no catalogued photos and thus no count. The other two
  // folders are passed over, one by its name and one for the marker file in it.
  for (const char* path :
       {"2024/New/c.jpg", "2024/@eaDir/d.jpg", "2024/Out/.vorlen-handoff-selects"}) {
    rig.photos.write(path, "x");
  }

  const ProposalListing listing = must(list_for_proposal(rig.photos.dir(), "/2024//"));
  using ::testing::FieldsAre;
  EXPECT_THAT(must(propose_per_subfolder_listed(rig.db(), rig.root_id, listing, true)),
              ::testing::ElementsAre(FieldsAre(".", "2024 (2024-05-01 to 2024-07-01)", 3U),
                                     FieldsAre("New", "New", std::nullopt),
                                     FieldsAre("Trip", "Trip (2024-05-01 to 2024-05-03)", 2U)));
}

// A folder of the library chosen again goes into the shoot that most of its photos are in, and the
// top of folders that are shoots of their own into none.
TEST(Proposals, AFolderChosenAgainGoesIntoTheShootThatHoldsMostOfItsPhotos) {
  testing::ImportRig rig;
  for (const char* path : {"Iceland/a.jpg", "Iceland/b.jpg", "Iceland/c.jpg", "Oslo/d.jpg"}) {
    rig.add_jpeg(path);
  }
  const auto into = [&](const char* folder) {
    rig.run({.subfolder = folder, .grouping = ShootGrouping::single(NewShoot{folder})});
    return must(rig.db().one<std::string>("SELECT uid FROM shoots WHERE name = ?1", folder));
  };
  const std::string iceland = into("Iceland");
  const std::string oslo = into("Oslo");
  rig.add_jpeg("loose/e.jpg");
  rig.run({.subfolder = "loose"});

  const auto holding = [&](const char* folder) {
    return must(shoot_holding(rig.db(), rig.root_id, folder));
  };
  EXPECT_EQ(holding("Iceland"), iceland);
  EXPECT_EQ(holding("Oslo/"), oslo);
  EXPECT_EQ(holding("loose"), std::nullopt) << "its photo is in no shoot";
  EXPECT_EQ(holding(""), iceland) << "it holds 3 of the 5";
  rig.add_jpeg("Oslo/f.jpg");
  rig.add_jpeg("Oslo/g.jpg");
  rig.run({.subfolder = "Oslo", .grouping = ShootGrouping::single(ExistingShoot{oslo})});
  // By path, the first photo is in Iceland and the last, in loose, is in no shoot, so only
  // Iceland's shoot is counted, and 2 * 3 > 7 fails.
  EXPECT_EQ(holding(""), std::nullopt) << "3 of 7 are not most of them";
}

}  // namespace
}  // namespace vorlen::import
