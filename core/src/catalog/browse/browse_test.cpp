/*
 * Checks the catalog's grid pages, sorted index, kept layout, shoot list, selection details and
 * search against a real SQLite catalog. Most tests start from the fixture's six photos, change
 * rows with plain SQL and compare what the readers return with values worked out by hand. The
 * others take a result obtained the long way, by building or summing afresh, and require a
 * patched, stored or divided one to equal it. Random steps use fixed seeds, so a failure comes
 * back on the next run.
 */
#include <gmock/gmock.h>

#include <deque>
#include <random>

#include "catalog/browse/details.h"
#include "catalog/browse/grid_scan.h"
#include "catalog/browse/image_pages.h"
#include "catalog/browse/kept_layout.h"
#include "catalog/browse/photos.h"
#include "catalog/browse/shoot_list.h"
#include "catalog/edits/removal/changeset.h"
#include "testing/large_catalog.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;
using Ids = std::vector<ImageId>;

// Newest first: 1, the pair of JPEG 2 and RAW 3, 4, and the undated 6 and 5.
struct BrowseTest : ::testing::Test, testing::TestCatalog {
  // Ids follow the order of these calls, 1 to 6, and the tests name photos by id, so a photo added
  // in between would shift their expectations. The third value is the verdict: 1 is a pick and 3 a
  // reject, and a photo without it is unflagged.
  BrowseTest() {
    add_photo({"2024/05/b.jpg", 300});
    add_photo({"2024/06/C.jpg", 200, 1});
    add_photo({"2024/06/C.CR3", 200, 1});
    add_photo({"2024/06/a.jpg", 100, 3});
    add_photo({"e.jpg"});
    add_photo({"d.jpg"});
    pair(2, 3);
    wedding = add_shoot("Wedding", {1, 4}).uid;
    // Party holds file 3 of the pair, not file 2 under which the pair is listed, so each test that
    // finds 2 in Party also checks that membership counts through either file.
    party = add_shoot("Party", {3, 4}).uid;
  }

  // Walks the grid to its end, using the last item of each page as the cursor for the next.
  // Capture time and id go into the cursor together because several photos may share a time, or
  // have none.
  Ids paged(const GridFilter& filter, std::uint32_t limit) {
    Ids ids;
    for (std::optional<ImageKey> after;;) {
      const auto page = must(grid_page(db, filter, after, limit));
      // Only an empty page ends the walk, so a cursor that failed to advance would loop forever
      // instead of returning a short list.
      if (page.empty()) return ids;
      for (const GridItem& item : page) ids.push_back(item.logical_id);
      after = {page.back().capture_ts, page.back().logical_id};
    }
  }
  // The outer result may be an SQL error and the inner one is empty when the photos exceed a given
  // capacity; both are unwrapped here.
  GridIndex index(const GridOrder& order, CullFilter filter = {}) {
    return must(must(build_grid_index(db, order, filter)));
  }

  std::string wedding;
  std::string party;
};

TEST_F(BrowseTest, PagesReachEveryPhotoOnceWhateverTheirSize) {
  // A limit of 1 puts a page break after each photo, including between the two undated ones, while
  // 500 takes everything in one page.
  for (const std::uint32_t limit : {1, 2, 4, 500}) {
    EXPECT_EQ(paged({}, limit), (Ids{1, 2, 4, 6, 5}));
    EXPECT_EQ(paged({.shoot_uid = party}, limit), (Ids{2, 4}));
    EXPECT_EQ(paged({.cull = CullState::unflagged}, limit), (Ids{1, 6, 5}));
    EXPECT_EQ(paged({.cull = CullState::reject, .shoot_uid = party}, limit), (Ids{4}));
  }
  EXPECT_EQ(paged({.shoot_uid = "nobody"}, 5), Ids());
  EXPECT_EQ(paged({.root_id = 9}, 5), Ids());
  // image_page lists files, not pairs: the cursor stands on file 3, and file 2, with the same
  // capture time but a lower id, comes next. The undated 6 follows the dated files.
  EXPECT_THAT(must(image_page(db, {}, ImageKey{200, 3}, 3)),
              ElementsAre(::testing::Field(&ImageRow::id, 2), ::testing::Field(&ImageRow::id, 4),
                          ::testing::Field(&ImageRow::id, 6)));
}

TEST_F(BrowseTest, AVerdictThatNoVersionStoresIsListedAsAReject) {
  // The values lie on both sides of the stored range of 0 to 3. Photos 1 and 5 are first and last
  // in the page, which is why front and back are checked below.
  run("UPDATE images SET cull_effective = 9 WHERE id = 1");
  run("UPDATE images SET cull_effective = -1 WHERE id = 5");
  const std::vector<ImageRow> rows = must(image_page(db, {}, {}, 10));
  ASSERT_EQ(rows.size(), 6);
  EXPECT_EQ(rows.front().cull_effective, CullState::reject);
  EXPECT_EQ(rows.back().cull_effective, CullState::reject);
  EXPECT_EQ(rows[1].cull_effective, CullState::pick);
}

TEST_F(BrowseTest, APairShowsItsBestFileAndABrokenLinkIsFlagged) {
  const auto files = [&] {
    // The repeated 2 and the unknown 99 are deliberate. The last item must still be the pair, so
    // an id without a photo yields no item.
    const GridItem item = must(grid_photos(db, Ids{2, 2, 99})).back();
    return Ids{item.primary.id, item.secondary.value().id};
  };
  EXPECT_EQ(files(), (Ids{3, 2}));
  // Asking for 2, the file that stands for the pair, shows the details of its best file, 3, and so
  // the partner named is 2 itself.
  EXPECT_EQ(must(must(image_details(db, 2))).pair->filename, "C.jpg");
  run("UPDATE images SET missing_since = 'now' WHERE id IN (1, 3)");
  // With the RAW file missing, the JPEG becomes the primary one. The pair stays in the grid below
  // because one of its files is present, while photo 1, which has no other file, drops out.
  EXPECT_EQ(files(), (Ids{2, 3}));
  EXPECT_EQ(paged({}, 9), (Ids{2, 4, 6, 5}));

  // The link goes one way: 4 points to 2, but 2 still points to 3. Photo 4 is therefore shown
  // alone, with the warning set.
  run("UPDATE images SET pair_image_id = 2 WHERE id = 4");
  const GridItem odd = must(grid_photos(db, Ids{4})).at(0);
  EXPECT_TRUE(odd.pairing_warning && !odd.secondary);

  run("UPDATE images SET origin = 'converted', source_pair_uid = 'x', pair_image_id = 1 WHERE id > "
      "4");
  // Files 5 and 6 now carry the same source_pair_uid and count as one photo, listed under 6. Photo
  // 1 returns because missing files are included.
  EXPECT_EQ(paged({.include_missing = true}, 9), (Ids{1, 2, 4, 6}));
  // The count takes in missing photos too: 1, 2, 4 and 6 make four, although file 1 is missing.
  EXPECT_EQ(must(count_library_photos(db)), 4);
}

TEST_F(BrowseTest, TheIndexSortsWithValuelessPhotosLastAndHeadsEachRun) {
  // Only photos 4 and 5 get values, and the two columns rank them in opposite ways, so a sort that
  // read the wrong column would show.
  run("INSERT INTO image_scores VALUES (4, 0.9, 0.1), (5, 0.2, 0.8)");
  EXPECT_EQ(index({}).ids_at(0, 9), (Ids{4, 2, 1, 5, 6}));
  // Filenames compare without regard to case: a, b, C, d, e. A comparison of bytes would put C.jpg
  // first.
  EXPECT_EQ(index({.sort = GridSort::filename}).ids_at(0, 9), (Ids{4, 1, 2, 6, 5}));
  // Photos without a score stay last in a descending sort as well, and among themselves run by
  // descending id: 6, 2, 1.
  EXPECT_EQ(index({{}, GridSort::score, true}).ids_at(0, 9), (Ids{4, 5, 6, 2, 1}));
  EXPECT_EQ(index({{}, GridSort::sharpness, true}).ids_at(0, 2), (Ids{5, 4}));
  // Five photos do not fit a capacity of 4, which gives an empty result rather than a shortened
  // index. A capacity of exactly 5 is enough.
  EXPECT_FALSE(must(build_grid_index(db, {}, {}, 4)));
  EXPECT_EQ(must(build_grid_index(db, {}, {}, 5))->ids_at(0, 9), (Ids{4, 2, 1, 5, 6}));

  run("INSERT INTO scenes VALUES (1, 'scene', 2, 'Cake')");
  run("UPDATE shoot_images SET scene_id = 1 WHERE image_id = 3");
  // Photo 4 is in both shoots but is headed by Wedding here. Photo 2 stands between 1 and 4, so
  // Wedding heads two separate runs, and the ending o0 or o1 keeps their section ids distinct. The
  // undated photos 6 and 5 share one run without a name, at offset 3 with a count of 2.
  EXPECT_THAT(
      index({.descending = true}).visible_sections_page(0, 9),
      ElementsAre(Section{"section-s1-cnone-t0-o0", "Wedding", wedding, {}, 0, 1, 300, 300},
                  Section{"section-s2-c1-t0-o0", "Party / Cake", party, "scene", 1, 1, 200, 200},
                  Section{"section-s1-cnone-t0-o1", "Wedding", wedding, {}, 2, 1, 100, 100},
                  Section{"section-snone-cnone-t1-o0", {}, {}, {}, 3, 2}));
  // In ascending order photo 4 comes first. Once the order names a shoot, that shoot heads the
  // photo, even though Wedding heads it in the whole catalog.
  EXPECT_EQ(index({party}).visible_sections_page(0, 9).at(0).name, "Party");
}

TEST_F(BrowseTest, AnIndexReadInPartsAtOnceEqualsOneReadOnOneConnection) {
  run("INSERT INTO image_scores VALUES (4, 0.9, 0.1), (5, 0.2, 0.8)");
  run("INSERT INTO scenes VALUES (1, 'scene', 2, 'Cake')");
  run("UPDATE shoot_images SET scene_id = 1 WHERE image_id = 3");
  // However the connections share the work, a stretch of files ends between 2 and 3, the pair
  // whose heading comes from the membership of 3.
  std::deque<CatalogConnection> readers;
  std::vector<sqlite::Transaction> readings;
  std::vector<sqlite::Connection*> beside;
  const GridOrder orders[] = {
      {}, {.descending = true}, {.sort = GridSort::filename}, {{}, GridSort::score, true}, {party}};
  // From two to seven connections beside; the window reads with seven.
  for (int count = 0; count < 7; ++count) {
    // The pointer stays valid as more readers are added because a deque does not move its elements
    // when it grows at the end; a vector could. The transactions are declared after the readers
    // and so end before their connections close.
    beside.push_back(&readers.emplace_back(must(db.open_reader())));
    readings.push_back(must(readers.back().begin_deferred()));
    if (count == 0) continue;
    for (const GridOrder& order : orders) {
      // The whole grid holds five photos, so these capacities are one too few, exact and one to
      // spare. Too few must give no index in both ways of reading. The order limited to Party has
      // two photos and fits them all.
      for (const std::size_t capacity : {4, 5, 6}) {
        const auto alone = must(build_grid_index(db, order, {}, capacity));
        const auto in_parts = must(build_grid_index(db, order, {}, capacity, beside));
        ASSERT_EQ(alone.has_value(), in_parts.has_value());
        if (!alone) continue;
        EXPECT_EQ(in_parts->ids_at(0, 9), alone->ids_at(0, 9));
        EXPECT_EQ(in_parts->visible_sections_page(0, 9), alone->visible_sections_page(0, 9));
        EXPECT_EQ(in_parts->counts(), alone->counts());
      }
    }
  }
}

TEST_F(BrowseTest, AKeptLayoutReadsBackAsTheIndexItWasMadeOfAndNothingElseDoes) {
  run("INSERT INTO image_scores VALUES (4, 0.9, 0.1), (5, 0.2, 0.8)");
  run("INSERT INTO scenes VALUES (1, 'scene', 2, 'Cake')");
  run("UPDATE shoot_images SET scene_id = 1 WHERE image_id = 3");
  // A second reject beside photo 4 makes the hide_rejects filter remove more than one photo.
  run("UPDATE images SET cull = 3 WHERE id = 1");
  const GridOrder orders[] = {
      {}, {.descending = true}, {.sort = GridSort::filename}, {{}, GridSort::score, true}};
  for (const GridOrder& order : orders) {
    const LayoutStamp stamp = must(read_layout_stamp(db, "a catalog", order));
    // The layout is written from the unfiltered index, and the filter is applied while reading.
    // One set of bytes must therefore serve each filter as well as an index built with it.
    const Bytes kept = write_kept_layout(stamp, index(order));
    for (const CullFilter filter : {CullFilter{}, CullFilter{.hide_rejects = true}}) {
      const GridIndex fresh = index(order, filter);
      const std::optional<KeptLayout> read = read_kept_layout(kept, filter);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->stamp, stamp);
      EXPECT_EQ(read->index.ids_at(0, 9), fresh.ids_at(0, 9));
      EXPECT_EQ(read->index.visible_sections_page(0, 9), fresh.visible_sections_page(0, 9));
      EXPECT_EQ(read->index.counts(), fresh.counts());
      EXPECT_EQ(read->index.timeline(9).bins, fresh.timeline(9).bins);
    }
  }

  const Bytes kept = write_kept_layout(must(read_layout_stamp(db, "a catalog", {})), index({}));
  // Every shorter length is tried, from nothing to one byte short, and then every single byte with
  // one bit flipped. The copy is made anew each time so that exactly one byte differs from the
  // kept layout.
  for (std::size_t size = 0; size < kept.size(); ++size) {
    EXPECT_FALSE(read_kept_layout(ByteView(kept).first(size), {})) << "cut to " << size;
    Bytes damaged = kept;
    damaged[size] ^= 0x10;
    EXPECT_FALSE(read_kept_layout(damaged, {})) << "byte " << size << " changed";
  }
}

// Whatever moves, adds, takes away, pairs or heads a photo in the grid moves the revision that a
// kept layout is checked by, and an undo only raises it further.
TEST_F(BrowseTest, EveryChangeThatTheGridShowsRaisesTheCatalogsRevision) {
  run("INSERT INTO scenes VALUES (1, 'scene', 2, 'Cake')");
  // The statements run in this order on one catalog and lean on each other: photo 2 joins shoot 1
  // before it is taken out, and the scene is filled and renamed before it and its shoot are
  // deleted.
  const std::pair<std::string_view, std::string_view> changes[] = {
      {"a verdict", "UPDATE images SET cull = 1 WHERE id = 4"},
      {"a capture time", "UPDATE images SET capture_ts = 50 WHERE id = 4"},
      {"a pair", "UPDATE images SET pair_image_id = 5 WHERE id = 6"},
      {"a converted file", "UPDATE images SET origin = 'converted' WHERE id = 5"},
      {"a new photo",
       "INSERT INTO images (uid, root_id, rel_path, filename, file_type) "
       "SELECT 'new', root_id, 'f.jpg', 'f.jpg', 'developed' FROM images LIMIT 1"},
      {"a photo removed", "DELETE FROM images WHERE id = 6"},
      {"a photo added to a shoot", "INSERT INTO shoot_images (shoot_id, image_id) VALUES (1, 2)"},
      {"a photo taken from a shoot",
       "DELETE FROM shoot_images WHERE shoot_id = 1 AND image_id = 2"},
      {"a shoot renamed", "UPDATE shoots SET name = 'Reception' WHERE id = 2"},
      {"a photo put in a scene", "UPDATE shoot_images SET scene_id = 1 WHERE image_id = 3"},
      {"a scene renamed", "UPDATE scenes SET name = 'Toasts' WHERE id = 1"},
      {"a scene removed", "DELETE FROM scenes WHERE id = 1"},
      {"a shoot removed", "DELETE FROM shoots WHERE id = 2"},
  };
  for (const auto& [change, sql] : changes) {
    const std::int64_t before = must(read_catalog_revision(db));
    run(sql);
    EXPECT_GT(must(read_catalog_revision(db)), before) << change;
  }

  // A removal is recorded, inverted and applied again. Photo 1 is back afterwards, yet the
  // revision must be higher than after the removal. If the undo restored the old number, a layout
  // kept under that number could pass for current.
  const std::int64_t before = must(read_catalog_revision(db));
  const Bytes removal = must(record_changeset(db, 1 << 20, [&]() -> SqlResult<void> {
    TRY(db.execute("DELETE FROM images WHERE id = 1"));
    return {};
  }));
  const std::int64_t removed = must(read_catalog_revision(db));
  must(apply_changeset_in(db, must(invert_changeset(removal)), ""));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM images WHERE id = 1"), 1);
  EXPECT_GT(removed, before);
  EXPECT_GT(must(read_catalog_revision(db)), removed) << "the undo";
}

TEST_F(BrowseTest, AHiddenPhotoGivesWayToItsNeighbourAndLeavesTheTimeline) {
  GridIndex grid = index({}, {.hide_rejects = true});
  // With rejects hidden the visible order is 2, 1, 5, 6. Photo 4 would stand before 2, so 2 at
  // position 0 takes its place.
  EXPECT_EQ(grid.reconcile(4), (GridIndex::Cell{2, 0}));
  grid.set_status(6, CullState::reject);
  // Photo 6 was the last one, with no visible photo after it, so the cell falls back to 5 at
  // position 2.
  EXPECT_EQ(grid.reconcile(6), (GridIndex::Cell{5, 2}));
  using enum TimelineBin;
  // Three visible photos cannot fill 100 bins, so each gets one: 2 is a pick, and 1 and 5 have no
  // verdict.
  EXPECT_THAT(grid.timeline(100).bins, ElementsAre(pick, none, none));
  grid.set_filter({});
  // The full order is 4, 2, 1, 5, 6. The first of two bins holds the reject 4 and the pick 2 and
  // is mixed; the second ends in the reject 6, and an undecided photo beside it does not make it
  // mixed.
  EXPECT_THAT(grid.timeline(2).bins, ElementsAre(mixed, reject));
  // Asking for no bins still gives the counts: 1 and 5 unflagged, 2 a pick, no maybe, 4 and 6
  // rejected.
  EXPECT_EQ(grid.timeline(0).counts, (CullCounts{{2, 1, 0, 2}}));
}

TEST(GridIndex, APatchedIndexEqualsOneThatIsBuiltAfresh) {
  testing::TestCatalog catalog;
  testing::generate_catalog(catalog.db, 2500);
  const auto build = [&] {
    return must(must(build_grid_index(catalog.db, {}, {CullState::maybe})));
  };
  // Built before any verdict changes. Each set_status below then moves a single photo in or out of
  // the maybe filter, and small errors would add up over 2500 calls.
  GridIndex patched = build();
  std::mt19937 random(1);
  for (ImageId id = 1; id <= 2500; ++id) {
    // The first shoot loses all its visible photos.
    const auto cull = static_cast<CullState>(id <= 1000 ? 0 : random() % 4);
    catalog.run("UPDATE images SET cull = ?2 WHERE id = ?1", id, cull);
    patched.set_status(id, cull);
  }
  const GridIndex fresh = build();
  EXPECT_EQ(patched.counts(), fresh.counts());
  EXPECT_EQ(patched.visible_sections_page(0, 99), fresh.visible_sections_page(0, 99));
  // The order is checked against SQL as well, since two indexes could agree with each other and
  // both be wrong.
  EXPECT_EQ(patched.ids_at(0, 2500),
            catalog.all("SELECT id FROM images WHERE cull = 2 AND id <= 2500 "
                        "ORDER BY capture_ts IS NULL, capture_ts, id"));
}

// A decision moves a shoot's sums to what summing the shoot afresh finds, its cover's too.
TEST(ShootTally, AMovedTallyEqualsOneSummedAfresh) {
  testing::TestCatalog catalog;
  testing::generate_catalog(catalog.db, 400);
  const ShootRecord record = must(list_shoot_records(catalog.db, {}, 1)).at(0);
  // Gathers the sums and cover values that a decision can move, so that two summaries compare in
  // one step.
  const auto facts = [](const ShootSummary& shoot) {
    return std::tuple(shoot.photo_count, shoot.pick_count, shoot.decided, shoot.cover_image_id,
                      shoot.cover_pair_id, shoot.cover_rotation, shoot.earliest_capture);
  };
  ShootTally moved = must(tally_shoot(catalog.db, record));
  std::mt19937 random(7);
  for (int step = 0; step < 400; ++step) {
    // Now and then the cover itself, which may lose its pick or be turned; at the end, all
    // photos undecided, and then one.
    const ImageId id =
        step % 5 == 0 ? *moved.summary.cover_image_id : static_cast<ImageId>(random() % 400 + 1);
    const int cull = step >= 390 ? 0 : static_cast<int>(random() % 4);
    catalog.run("UPDATE images SET cull = ?2, cull_effective = ?2 WHERE id = ?1", id, cull);
    // Steps divisible by both 5 and 7, such as 35, turn the cover itself, which must show in
    // cover_rotation.
    if (step % 7 == 0) {
      catalog.run("UPDATE images SET rotation = (rotation + 90) % 360 WHERE id = ?1", id);
    }
    if (step == 390) catalog.run("UPDATE images SET cull = 0, cull_effective = 0");
    const Ids edited = step == 390 ? catalog.all<ImageId>("SELECT id FROM images") : Ids{id};
    // The rows are changed first and the tally moved afterwards, because decided_photos reads the
    // edited photos as they now stand. At step 390 all ids are handed over at once.
    must(move_tally(catalog.db, moved, must(decided_photos(catalog.db, moved, edited))));
    ASSERT_EQ(facts(moved.summary), facts(must(summarize_shoot(catalog.db, record)))) << step;
  }
  // From step 390 on no photo has a verdict, so the shoot must have gone back to undecided.
  EXPECT_FALSE(moved.summary.decided);
}

TEST_F(BrowseTest, AShootCountsLogicalPhotosAndFindsItsCoverAndFolder) {
  run("UPDATE images SET rotation = 90 WHERE id = 2");
  // A limit of 0 still gives one shoot, Party. Its key then serves as the cursor that leads to
  // Wedding.
  const ShootSummary first = must(list_shoots(db, {}, 0)).back();
  // Party holds files 3 and 4. File 3 counts as logical photo 2, which is the one pick and the
  // cover, with 3 as its partner and the rotation of 2. The earliest capture, 100, comes from
  // photo 4.
  EXPECT_EQ(
      std::tuple(first.name, first.photo_count, first.pick_count, first.cover_image_id,
                 first.cover_pair_id, first.cover_rotation, first.earliest_capture, first.root_id),
      std::tuple("Party", 2, 1, 2, 3, 90, 100, 1));
  const ShootSummary second = must(list_shoots(db, first.key, 9)).at(0);
  EXPECT_EQ(second.cover_image_id, 4);
  EXPECT_EQ(second.cover_pair_id, std::nullopt);
  // A cover chosen by hand may be the file that does not stand for its photo.
  run("UPDATE shoots SET cover_image_id = 3 WHERE uid = ?1", party);
  EXPECT_EQ(must(list_shoots(db, {}, 0)).back().cover_pair_id, 2);
  // The photos lie in 2024/05 and 2024/06, so the folder is the deepest one that they share.
  EXPECT_EQ(must(shoot_folder_path(db, wedding)), temp / "photos/2024");

  run("UPDATE images SET root_id = ?1 WHERE id = 1", add_root("/elsewhere"));
  // Photos 1 and 4 are now under different roots, so the shoot has no common folder and no single
  // root.
  EXPECT_EQ(must(shoot_folder_path(db, wedding)), std::nullopt);
  EXPECT_EQ(must(shoot_cull_facts(db, {"nobody", wedding})).at(0).root_id, std::nullopt);
}

// The shoot list sums a shoot again only when one of its revisions moved, and counts the files of a
// block again only when its revision did, whichever connection made the change.
TEST_F(BrowseTest, WhatTheShootListShowsMovesOnlyWithARevision) {
  // Files in three blocks of ids, under two roots, in four shoots, which share some.
  const std::int64_t away = add_root("/mnt/CARD");
  add_shoot("Card");
  for (const std::int64_t start : {1023, 2047}) {
    // Setting the sequence to 1023 and 2047 makes the next ids start at 1024 and 2048, far from
    // the fixture's 1 to 6, without filling the gaps.
    run("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'images'", start);
    for (int i = 0; i < 6; ++i) add_photo({.capture_ts = 100 + i, .root_id = i % 2 ? away : 0});
  }
  add_shoot("Both", {1, 1024, 1025, 2048});
  run("INSERT INTO shoot_images (shoot_id, image_id) SELECT 1 + id % 4, id FROM images WHERE id > "
      "6");
  // The two files of this pair lie in different blocks, so a change to one file can alter what the
  // other's block counts.
  pair(1025, 2049);
  // Both parameters are ids drawn from the catalog. Where a statement has no use for one, a test
  // such as ?2 > 0, true for every id here, keeps it in the text. The swap ?1 + ?2 - id links two
  // files to each other: for 2 and 4, row 2 gets 4 and row 4 gets 2.
  const std::array<std::string_view, 18> changes = {
      "UPDATE images SET cull = ?2 % 4 WHERE id = ?1",
      "UPDATE images SET capture_ts = ?2 WHERE id = ?1",
      "UPDATE images SET capture_ts = NULL WHERE id = ?1 AND ?2 > 0",
      "UPDATE images SET root_id = 1 + ?2 % 2 WHERE id = ?1",
      R"(UPDATE images SET missing_since = CASE WHEN missing_since IS NULL THEN 'then' END
         WHERE id = ?1 AND ?2 > 0)",
      "UPDATE images SET rotation = 90 * (?2 % 4) WHERE id = ?1",
      "UPDATE images SET pair_image_id = ?2 WHERE id = ?1 AND ?1 <> ?2",
      // What a statement's own conflict clause makes of the triggers' statements.
      "UPDATE OR REPLACE images SET pair_image_id = NULL WHERE id = ?1 AND ?2 > 0",
      "UPDATE OR IGNORE images SET pair_image_id = ?2 WHERE id = ?1 AND ?1 <> ?2",
      "UPDATE images SET pair_image_id = ?1 + ?2 - id WHERE id IN (?1, ?2) AND ?1 <> ?2",
      "UPDATE images SET origin = 'converted', source_pair_uid = 'p' || ?2 WHERE id = ?1",
      "UPDATE images SET origin = 'native', source_pair_uid = NULL WHERE id = ?1 AND ?2 > 0",
      "DELETE FROM images WHERE id = ?1 AND ?2 > 0",
      R"(INSERT INTO images (uid, root_id, rel_path, filename, file_type, origin, source_pair_uid,
                             pair_image_id)
         SELECT hex(randomblob(8)), 1, hex(randomblob(8)), 'n', 'raw', 'converted', 's', ?1
         WHERE ?2 > 0)",
      "INSERT OR IGNORE INTO shoot_images (shoot_id, image_id) VALUES (1 + ?2 % 4, ?1)",
      "DELETE FROM shoot_images WHERE image_id = ?1 AND shoot_id = 1 + ?2 % 4",
      "UPDATE shoots SET cover_image_id = ?1 WHERE id = 1 + ?2 % 4",
      "UPDATE shoots SET cover_image_id = NULL WHERE id = 1 + ?2 % 4 AND ?1 > 0",
  };
  using Shown =
      std::tuple<std::optional<ImageId>, int, std::optional<ImageId>, std::int64_t, std::int64_t,
                 std::optional<std::int64_t>, bool, std::optional<std::int64_t>, bool>;
  const auto shown = [](const ShootSummary& s) {
    return Shown{s.cover_image_id,   s.cover_rotation, s.cover_pair_id, s.photo_count, s.pick_count,
                 s.earliest_capture, s.decided,        s.root_id,       s.all_missing};
  };
  struct Shoot {
    ShootRecord record;
    ShootTally tally;
  };
  // Sums every shoot from the rows, without using an earlier tally, so its result can serve as the
  // truth for each step.
  const auto shoots = [&] {
    std::map<std::int64_t, Shoot> read;
    for (const ShootRecord& record : must(list_shoot_records(db, std::nullopt, 500))) {
      read[record.key.id] = {record, must(tally_shoot(db, record))};
    }
    return read;
  };
  const auto blocks = [&] {
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> read;  // Revision, photos.
    for (const PhotoBlock& block : must(photo_blocks(db))) {
      read[block.block] = {block.revision, must(count_block_photos(db, block.block))};
    }
    return read;
  };
  std::mt19937 random(11);  // NOLINT(cert-msc32-c, cert-msc51-cpp): the same cases every time.
  auto shoots_before = shoots();
  auto blocks_before = blocks();
  for (int step = 0; step < 2500; ++step) {
    // Read again at each step, because the changes add and delete files.
    const std::vector<std::int64_t> ids = all("SELECT id FROM images");
    const std::string_view change = changes.at(random() % changes.size());
    run(change, ids[random() % ids.size()], ids[random() % ids.size()]);
    // Replaces the deleted photo so that the catalog cannot run empty, which would make the modulo
    // above divide by zero.
    if (change.starts_with("DELETE FROM images")) add_photo({.capture_ts = step});
    const auto shoots_after = shoots();
    const auto blocks_after = blocks();
    for (const auto& [id, shoot] : shoots_after) {
      // No statement adds or deletes a shoot, so every id was present before the step.
      const Shoot& was = shoots_before.at(id);
      const ShootRevisions& now = shoot.record.revisions;
      // The cover chosen by hand is compared beside the revisions: if both are unchanged, nothing
      // that the list shows may differ.
      if (now == was.record.revisions && shoot.record.cover_image_id == was.record.cover_image_id) {
        ASSERT_EQ(shown(shoot.tally.summary), shown(was.tally.summary))
            << "shoot " << id << " after " << change << " in step " << step;
      }
      // Where only photos joined or left it, what is held follows them to what it holds now.
      ShootTally moved = was.tally;
      // The membership revision is left out on purpose. If verdicts and photos stand still, the
      // old tally must reach the new one by following who joined or left, down to its ids and
      // verdicts.
      if (now.decision == was.record.revisions.decision &&
          now.photos == was.record.revisions.photos) {
        must(follow_membership(db, moved, shoot.record));
        ASSERT_EQ(shown(moved.summary), shown(shoot.tally.summary))
            << "shoot " << id << " moved after " << change << " in step " << step;
        ASSERT_EQ(moved.ids, shoot.tally.ids);
        ASSERT_EQ(moved.culls, shoot.tally.culls);
      }
    }
    std::int64_t photos = 0;
    for (const auto& [block, counted] : blocks_after) {
      // A block may have appeared with this step, and then there is nothing to compare it with.
      const auto was = blocks_before.find(block);
      // A counter that came back to a value could stand for rows that are not as they were then.
      if (was != blocks_before.end()) {
        ASSERT_GE(counted.first, was->second.first)
            << "block " << block << " after " << change << " in step " << step;
      }
      if (was != blocks_before.end() && was->second.first == counted.first) {
        ASSERT_EQ(counted.second, was->second.second)
            << "block " << block << " after " << change << " in step " << step;
      }
      photos += counted.second;
    }
    // The blocks together must count each photo once, also a pair whose files lie in two blocks.
    ASSERT_EQ(photos, must(count_library_photos(db))) << "after " << change << " in step " << step;
    shoots_before = shoots_after;
    blocks_before = blocks_after;
  }
}

TEST_F(BrowseTest, ASelectionCountsEachFileOnceAndNamesItsDevices) {
  run("INSERT INTO cameras VALUES (1, 'Acme', 'ACME Q1'), (2, 'Acme', 'Q2'), (3, '', 'Acme Q2')");
  run("UPDATE image_meta SET camera_id = NULLIF(image_id % 4, 0), file_size = 10");
  // 4 is given twice and 99 does not exist, leaving five files. Unlike the grid, a selection
  // counts both files of the pair, hence two picks, and five files of 10 bytes make 50.
  const SelectionDetails details = must(selection_details(db, {4, 1, 2, 4, 3, 5, 99}));
  EXPECT_EQ(details.counts, (CullCounts{{2, 2, 0, 1}}));
  EXPECT_EQ(std::tuple(details.bytes, details.captured_from, details.captured_to),
            std::tuple(50, 100, 300));
  // The first camera's model already begins with its make, whatever the case. The second and third
  // come to the same name and are listed once.
  EXPECT_THAT(details.cameras.names, ElementsAre("ACME Q1", "Acme Q2"));
  // File 4 has no camera, since 4 % 4 is 0 and NULLIF turns that into NULL.
  EXPECT_TRUE(details.cameras.some_missing);
}

TEST_F(BrowseTest, ASearchPhraseIsNeverSyntax) {
  // Read as syntax, the quotes would end the phrase and the OR would match files with c or a.
  // Taken literally, it matches nothing.
  EXPECT_EQ(must(search_count(db, "c\" OR \"a")), 0);
  const SearchHit first = must(search_page(db, "c", {}, 1)).at(0);
  EXPECT_EQ(first.id, 2);
  // The first hit is the cursor for the next page. Search lists files, so both files of the pair
  // turn up.
  EXPECT_EQ(must(search_page(db, "c", first, 9)).at(0).id, 3);
}

}  // namespace
}  // namespace vorlen::catalog
