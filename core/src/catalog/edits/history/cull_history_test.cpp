/*
 * Drives undo and redo of culling against an SQLite catalog of four photos, and checks both what
 * the history answers and what the rows hold afterwards. Steps go in through `set` or straight
 * through `history`, come back through `undo` and `redo`, and are compared by `column`, for one
 * value of each photo, or by `dump`, for whole tables. `keep` and `lose_since` play a drive that
 * lost its latest commits; workers opened on the catalog play other writers. A removal's undo
 * depends on which write came last, so a statement put between two others can change what a test
 * proves.
 */
#include "catalog/edits/history/cull_history.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include "catalog/edits/bursts/rebuild.h"
#include "testing/statements.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using enum CullState;
using enum EditErrorCode;
using Ids = std::vector<ImageId>;

// Photos 1 and 2 are single; 3 and 4 are a pair. All but 2 are in the shoot.
struct HistoryTest : ::testing::Test, testing::TestCatalog {
  HistoryTest() {
    // The tests name photos by number, so the order here matters: the first name becomes photo 1,
    // the last photo 4. Of the pair, 3 is the id that answers for both files.
    for (const char* name : {"a.jpg", "b.jpg", "c.CR3", "c.jpg"}) add_photo({name, 100});
    pair(3, 4);
    shoot = add_shoot("Wedding", {1, 3, 4}).uid;
  }

  CullHistoryResult set(const Ids& ids, CullState cull, const HistoryScope& scope = {}) {
    return must(history.set_in_scope(db, ids, cull, scope));
  }
  // Answers the result still wrapped, as `redo` does, so that a test can take it with `must` or
  // expect its error with `must_fail`; `set` is for decisions that have to succeed.
  auto undo(const HistoryScope& scope = {}) {
    return history.restore_in_scope(db, Direction::undo, scope);
  }
  auto redo() { return history.restore_in_scope(db, Direction::redo, {}); }
  std::string column(const std::string& name) {
    // NOT INDEXED makes SQLite walk the table itself, in the order of the ids, where an index on
    // the column would give the values sorted. A null shows as "-", so "0 0 - -" means that photos
    // 3 and 4 hold none.
    return one<std::string>("SELECT group_concat(COALESCE(" + name +
                            ", '-'), ' ') FROM images NOT INDEXED");
  }

  // Every row of every table that describes photos, as text; but for the revision of a shoot's
  // photos, which only rises, so that the shoot list's sums kept by it never stand for another
  // state of the shoot.
  std::vector<std::string> dump() {
    std::vector<std::string> rows;
    for (const std::string& table : all<std::string>(R"(
        SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'images_fts_%'
          AND name NOT LIKE 'search_%' AND name NOT IN ('catalog_revision', 'image_blocks', 'sqlite_sequence', 'previews_owed'))")) {
      // Builds one expression that joins all columns of a table. `quote` is needed since joining a
      // NULL with || makes the whole row NULL; quoted, it becomes the text NULL, and a number
      // stays distinct from the same digits as text.
      const auto columns = one<std::string>(
          "SELECT group_concat('quote(\"' || name || '\")', ' || ') FROM pragma_table_info(?1) "
          "WHERE ?1 <> 'shoots' OR name <> 'photos_rev'",
          table);
      for (auto& row : all<std::string>("SELECT " + columns + " FROM " + table))
        rows.push_back(table + row);
    }
    // Which photos are owed a preview, whose debts are new once they come back.
    for (const std::int64_t owed : all("SELECT image_id FROM previews_owed"))
      rows.push_back("previews_owed" + std::to_string(owed));
    // A row that comes back may be read in another place than before; sorted, two dumps differ
    // only if their rows do.
    std::ranges::sort(rows);
    return rows;
  }

  // The catalog as it stands now, kept aside.
  Path keep() {
    // VACUUM INTO refuses a file that already has content, so each copy gets a new number.
    const Path kept = temp / ("kept-" + std::to_string(++kept_) + ".sqlite");
    run("VACUUM INTO '" + kept.native() + "'");
    return kept;
  }
  // Puts back the catalog as it was kept, as a drive gives it back that never got the commits made
  // since.
  void lose_since(const Path& kept) {
    // The backup overwrites the database under the open `db`, so the history goes on with the same
    // connection, as it must. A step of -1 copies all pages at once.
    sqlite::Connection copy = must(sqlite::Connection::open(kept, sqlite::Access::read_only));
    sqlite3_backup* backup = sqlite3_backup_init(db.handle(), "main", copy.handle(), "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
  }

  CullHistory history;
  std::string shoot;
  int kept_ = 0;
};

TEST_F(HistoryTest, ADecisionAppliesToBothFilesAndUndoRestoresExactlyWhatWasThere) {
  // A null cull and a time that no clock would write show that undo puts back the stored values,
  // not a fresh time or a default.
  run("UPDATE images SET cull = NULL, cull_changed_at = 'long ago' WHERE id IN (3, 4)");
  run("INSERT INTO pair_cull_undo VALUES (4, 2)");

  EXPECT_THAT(set({4}, pick).affected_ids, ElementsAre(3));
  EXPECT_EQ(column("cull"), "0 0 1 1");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pair_cull_undo"), 0);

  must(undo());
  EXPECT_EQ(column("cull"), "0 0 - -");
  EXPECT_EQ(column("cull_changed_at"), "- - long ago long ago");
  EXPECT_EQ(one("SELECT cull FROM pair_cull_undo WHERE image_id = 4"), 2);

  // Photo 1 is unflagged already, so nothing is recorded. Were it a step, it would have cleared
  // what can be redone, and the redo below would fail.
  EXPECT_FALSE(set({1}, unflagged).changed());
  must(redo());
  EXPECT_EQ(column("cull"), "0 0 1 1");
}

// Three of the four steps are about photo 1, so each undo or redo changes rows that its neighbours
// in the stack expect to find. The second round fails if those expectations were not brought up to
// date in the first.
TEST_F(HistoryTest, UndoAndRedoReachAPhotoPastStepsAboutOthers) {
  set({1}, pick);
  set({2}, pick);
  must(history.rotate_in_scope(db, Ids{1}, Turn::counter_clockwise, {}));
  set({1}, reject);
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < 4; ++step) must(undo());
    EXPECT_EQ(column("cull") + column("rotation"), "0 0 0 00 0 0 0");
    for (int step = 0; step < 4; ++step) must(redo());
    // The two columns are joined without a gap: culls "3 1 0 0", then rotations "270 0 0 0", a
    // counter-clockwise turn from 0 being 270.
    EXPECT_EQ(column("cull") + column("rotation"), "3 1 0 0270 0 0 0");
  }
}

TEST_F(HistoryTest, AStepIsDiscardedOnceItsPhotoWasDecidedElsewhereEvenBackToTheSameValue) {
  set({2}, maybe);
  set({1}, pick);
  set({1}, reject, shoot);
  must(undo(shoot));

  // Photo 1 holds its pick again, just what this step left, but the shoot's scope rejected it and
  // took that back in between. An equal value is not enough. The failed undo also drops the step,
  // so the next one reaches the maybe of photo 2.
  EXPECT_EQ(must_fail(undo()).code, cull_operation_discarded);
  must(undo());
  EXPECT_EQ(column("cull"), "1 0 0 0");
  EXPECT_EQ(must_fail(undo()).code, no_cull_operation);
}

TEST_F(HistoryTest, ARefusedStepWritesNothing) {
  // The 1001 ids are all photo 1, so repeats count towards the limit. An empty scope is an invalid
  // id, not the scope without a shoot. Where one id of two is bad, the good one must stay
  // unwritten too.
  const std::tuple<Ids, HistoryScope, EditErrorCode> cases[] = {
      {{}, {}, limit_exceeded}, {Ids(1001, 1), {}, limit_exceeded}, {{1, 0}, {}, invalid_id},
      {{1}, "", invalid_id},    {{1, 99}, {}, not_found},           {{1, 2}, shoot, not_found}};
  for (const auto& [ids, scope, code] : cases) {
    EXPECT_EQ(must_fail(history.set_in_scope(db, ids, pick, scope)).code, code);
  }
  EXPECT_EQ(must_fail(history.rotate_in_scope(db, Ids{2}, Turn::clockwise, shoot)).code,
            image_not_in_shoot);
  EXPECT_EQ(column("cull") + column("rotation"), "0 0 0 00 0 0 0");
  EXPECT_FALSE(history.availability({}).can_undo);
}

TEST_F(HistoryTest, TheOldestStepOfAnyScopeMakesRoomWhetherItWasUndoneOrNot) {
  for (const bool undone : {false, true}) {
    history.clear();
    set({1}, undone ? maybe : pick, shoot);
    if (undone) must(undo(shoot));
    // These 99 steps and the one of the shoot make 100, which still fit. Pick and maybe alternate
    // because a repeated value would record nothing. The reject after them is number 101 and
    // pushes out the shoot's step, be it in the undo or the redo stack.
    for (std::size_t step = 1; step < CullHistory::capacity; ++step)
      set({2}, step % 2 ? pick : maybe);
    EXPECT_TRUE(history.availability(shoot).can_undo || history.availability(shoot).can_redo);
    set({2}, reject);
    EXPECT_FALSE(history.availability(shoot).can_undo || history.availability(shoot).can_redo);
  }
}

// Decisions, an undo and a rotation that were answered as saved, but whose commits the drive never
// got: the catalog holds what was there before them, and the history knows it.
TEST_F(HistoryTest, TheStepsThatTheCatalogDidNotKeepAreSetAsideAndTakenAgain) {
  set({1}, pick);
  set({2}, maybe);
  const Path kept = keep();
  EXPECT_EQ(must(history.set_aside_unwritten(db)).steps, 0u) << "all of it is there";
  must(undo());  // The maybe of photo 2.
  set({1}, reject, shoot);
  set({3}, maybe, shoot);
  must(history.rotate_in_scope(db, Ids{3}, Turn::clockwise, shoot));
  must(undo(shoot));
  // Culls "3 0 2 2" with no rotation: the reject of 1, the undone maybe of 2, and the maybe of the
  // pair.
  const std::string shown = column("cull") + column("rotation");
  lose_since(kept);
  EXPECT_EQ(column("cull"), "1 2 0 0");

  // Going back from the latest step, the catalog fits the point before the undo of photo 2. Set
  // aside are that undo, the reject of 1 and the maybe of 3.
  const UnwrittenSteps unwritten = must(history.set_aside_unwritten(db));
  EXPECT_EQ(unwritten.steps, 3u) << "the rotation and its undo left the catalog as it was";
  EXPECT_THAT(unwritten.ids, ElementsAre(1, 2, 3));
  EXPECT_EQ(history.unwritten(), 3u);
  EXPECT_TRUE(history.availability({}).can_undo) << "the pick of photo 1 is on the drive";
  // The undone maybe had been in the redo stack; it now waits among the steps set aside.
  EXPECT_FALSE(history.availability({}).can_redo);
  EXPECT_FALSE(history.availability(shoot).can_undo);
  EXPECT_TRUE(history.availability(shoot).can_redo) << "nor did the undone rotation go";

  const CullHistoryResult again = must(history.take_unwritten_again(db));
  EXPECT_THAT(again.affected_ids, ElementsAre(1, 2, 3));
  EXPECT_EQ(column("cull") + column("rotation"), shown);
  EXPECT_EQ(history.unwritten(), 0u);
  // Each step returned to its own scope: the shoot takes back the maybe of 3 and the reject of 1,
  // and the redo without a scope brings back the maybe of 2.
  for (int step = 0; step < 2; ++step) must(undo(shoot));
  must(redo());
  EXPECT_EQ(column("cull") + column("rotation"), "1 2 0 00 0 0 0") << "and undo reaches them";
}

// What the catalog holds that no cut of the history explains was changed elsewhere; and a step
// that the catalog's photos have left since it was set aside is dropped.
TEST_F(HistoryTest, OnlyWhatTheCatalogHoldsExactlyAsBeforeIsToldUnwritten) {
  set({1}, pick);
  const Path kept = keep();
  set({1}, reject);
  lose_since(kept);
  // The cull is still the pick that the history knows, but no step left this time. So the photo
  // counts as changed elsewhere, and its reject is not told as unwritten.
  run("UPDATE images SET cull_changed_at = 'from the phone' WHERE id = 1");
  EXPECT_EQ(must(history.set_aside_unwritten(db)).steps, 0u);

  set({2}, pick);
  const Path second = keep();
  set({2}, reject);
  set({3}, maybe);
  lose_since(second);
  // Photo 1 still holds what no point explains. It is left out, and does not keep the steps of 2
  // and 3 from being found.
  EXPECT_EQ(must(history.set_aside_unwritten(db)).steps, 2u);
  run("UPDATE images SET cull = 1 WHERE id = 3");
  // The pair's maybe expects what was there before it, but photo 3 is now a pick: that step is
  // dropped without an error, and the reject of photo 2 is still taken.
  EXPECT_THAT(must(history.take_unwritten_again(db)).affected_ids, ElementsAre(2));
  EXPECT_EQ(column("cull"), "1 3 1 0");
  EXPECT_EQ(history.unwritten(), 0u);
}

// The catalog opened again after its drive came back is compared with the whole history while a
// decision waits: that must take a few statements, not a few for every file that the history holds.
TEST_F(HistoryTest, TellingWhatTheCatalogKeptReadsEveryFileAtOnce) {
  // Adds a decision and a rotation, so that both kinds of value are compared, and counts the
  // statements of the comparison alone.
  const auto statements = [&](const Ids& ids) {
    set(ids, pick);
    must(history.rotate_in_scope(db, ids, Turn::clockwise, {}));
    return testing::statements_of(
               db, [&] { EXPECT_EQ(must(history.set_aside_unwritten(db)).steps, 0u); })
        .sql.size();
  };
  const std::size_t few = statements({1, 2});
  Ids many;
  for (int at = 0; at < 200; ++at) many.push_back(add_photo({}).id);
  // The second count covers 202 photos and four steps, the first two of each. Equal counts rule
  // out a statement for each photo as well as for each step.
  EXPECT_EQ(statements(many), few);
}

TEST_F(HistoryTest, APairThatDriftedApartTurnsToTheSelectedFilesRotation) {
  run("UPDATE images SET rotation = 180 WHERE id = 4");
  must(history.rotate_in_scope(db, Ids{4, 3}, Turn::clockwise, shoot));
  // 180 of photo 4, named first, and a quarter turn make 270 for both files. Starting from photo 3
  // would give 90.
  EXPECT_EQ(column("rotation"), "0 0 270 270");
}

TEST_F(HistoryTest, UndoingARemovalRestoresEveryRowThatHungOnThePhoto) {
  set({3}, pick);
  // Spreads rows over the tables that refer to photos 3 and 4, the cover of the shoot among them,
  // so that a table that the removal does not record shows up as a difference between the dumps.
  must(db.execute_batch(R"(
      UPDATE shoots SET cover_image_id = 4;
      INSERT INTO tags VALUES (1, 'bride');
      INSERT INTO image_tags VALUES (3, 1);
      INSERT INTO image_scores VALUES (3, 0.5, 1);
      INSERT INTO pair_cull_undo VALUES (4, 2);
      INSERT INTO image_sidecars VALUES (3, '/c.xmp', 'xmp', 10, NULL, NULL);
      INSERT INTO backup_targets (id, uid, path) VALUES (1, 'b', '/backup');
      INSERT INTO image_copies VALUES (3, 1, 'c.CR3', 'hash', 'today');
      INSERT INTO image_groups VALUES (1, 1, 'burst', 1);
      INSERT INTO image_group_members VALUES (1, 3, 0);
      INSERT INTO group_best_choices (uid, group_kind, image_id, members_json)
      VALUES ('g', 'burst', 3, '[]');)"));
  const auto before = dump();

  EXPECT_THAT(must(history.remove_in_scope(db, Ids{4}, {})).affected_ids, ElementsAre(3));
  EXPECT_EQ(column("id"), "1 2");
  const auto removed = dump();
  for (int round = 0; round < 2; ++round) {
    must(undo());
    EXPECT_EQ(dump(), before);
    // `dump` skips the tables behind the text index, so the index is asked directly: both files
    // have "c" in their names.
    EXPECT_THAT(all("SELECT rowid FROM images_fts('c') ORDER BY 1"), ElementsAre(3, 4));
    must(redo());
    EXPECT_EQ(dump(), removed);
  }
}

TEST_F(HistoryTest, ARemovalIsUndoneOnlyWhileItIsTheLatestWrite) {
  must(history.remove_in_scope(db, Ids{1}, {}));
  must(history.remove_in_scope(db, Ids{2}, {}));
  must(undo());
  // The second removal was a later write, so the first can no longer come back, and photo 1 stays
  // gone.
  EXPECT_EQ(must_fail(undo()).code, no_cull_operation);

  must(must(db.open_worker()).execute("UPDATE shoots SET name = 'Renamed'"));
  EXPECT_EQ(must_fail(redo()).code, cull_operation_discarded);
  EXPECT_EQ(column("id"), "2 3 4");
}

TEST_F(HistoryTest, ARemovalMadeInSeveralCallsGoesAndComesBackAsOneStep) {
  set({2}, pick);
  const auto before = dump();
  const std::string removal = *must(history.remove_in_scope(db, Ids{1}, {})).operation_id;
  const auto joined = must(history.remove_in_scope(db, Ids{4}, {}, removal));
  EXPECT_EQ(joined.operation_id, removal);
  // The answer names only the photos of this call; the undo below names those of the whole step.
  EXPECT_THAT(joined.affected_ids, ElementsAre(3));
  EXPECT_TRUE(joined.recorded());
  const auto removed = dump();

  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(must(undo()).affected_ids, ElementsAre(1, 3));
    EXPECT_EQ(dump(), before);
    EXPECT_THAT(all("SELECT rowid FROM images_fts('jpg') ORDER BY 1"), ElementsAre(1, 2, 4));
    must(redo());
    EXPECT_EQ(dump(), removed);
  }
  must(undo());
  must(undo());  // The decision before it.
  EXPECT_EQ(column("cull"), "0 0 0 0");
}

TEST_F(HistoryTest, ARemovalThatADecisionInterruptedTakesTheRestButCannotBeUndone) {
  const std::string removal = *must(history.remove_in_scope(db, Ids{1}, {})).operation_id;
  set({2}, pick);
  const CullHistoryResult rest = must(history.remove_in_scope(db, Ids{4}, {}, removal));
  // The photos are gone, so the result counts as changed, though there is no operation to undo.
  EXPECT_TRUE(rest.changed());
  EXPECT_FALSE(rest.recorded());
  EXPECT_THAT(rest.affected_ids, ElementsAre(3));
  EXPECT_EQ(column("id"), "2");
  // No undo can bring these files back, so none of their uids is still held for one.
  EXPECT_TRUE(history.removed_uids().empty());

  must(undo());  // Only the decision.
  EXPECT_EQ(column("cull"), "0");
  EXPECT_EQ(must_fail(undo()).code, no_cull_operation);
  EXPECT_EQ(column("id"), "2");

  // Its later calls find it forgotten, and go the same way.
  EXPECT_TRUE(must(history.remove_in_scope(db, Ids{2}, {}, removal)).unrecorded);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(HistoryTest, ARemovalThatAnotherWriterInterruptedTakesTheRestButCannotBeUndone) {
  const std::string removal = *must(history.remove_in_scope(db, Ids{1}, {})).operation_id;
  must(must(db.open_worker()).execute("UPDATE shoots SET name = 'Renamed'"));
  // A real failure still stops it, with nothing more removed.
  EXPECT_EQ(must_fail(history.remove_in_scope(db, Ids{99}, {}, removal)).code, not_found);
  EXPECT_EQ(column("id"), "2 3 4");

  EXPECT_TRUE(must(history.remove_in_scope(db, Ids{2}, {}, removal)).unrecorded);
  EXPECT_EQ(column("id"), "3 4");
  EXPECT_EQ(must_fail(undo()).code, no_cull_operation);
  EXPECT_EQ(column("id"), "3 4");
}

TEST_F(HistoryTest, ARemovalThatCannotBeUndoneOrRedoneJustNowIsKept) {
  must(history.remove_in_scope(db, Ids{1}, {}));
  auto other = must(db.open_worker());
  // Without a wait, the undo fails at once while the other connection holds the write lock. The
  // step must survive that: the same undo works once the block has ended.
  db.set_busy_timeout(std::chrono::milliseconds(0));
  {
    const sqlite::Transaction writing = must(other.begin_immediate());
    EXPECT_EQ(must_fail(undo()).code, catalog_failed);
  }
  must(undo());
  EXPECT_EQ(column("id"), "1 2 3 4");

  // As if the shoot had begun to sync in a write that no photo's rows hold.
  const auto syncing = [&](const char* sql) {
    // The count is taken before the write, so that `note_upkeep` can tell this write from any
    // other made since the removal.
    const std::int64_t changes_before = db.total_changes();
    run(sql, shoot);
    history.note_upkeep(db, changes_before);
  };
  syncing(
      "INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, 'c', 'paused')");
  // A refusal for a state that may pass leaves the step in place, unlike
  // `cull_operation_discarded`; once the sync row is gone, the same redo succeeds.
  EXPECT_EQ(must_fail(redo()).code, synced_shoot);
  syncing("DELETE FROM sync_shoots WHERE shoot_uid = ?1");
  must(redo());
  EXPECT_EQ(column("id"), "2 3 4");
}

TEST_F(HistoryTest, ARemovalThatCouldNotTakeMorePhotosIsAsItWas) {
  // The smallest record that photo 1 fits, which leaves no room for another.
  std::size_t bytes = 1;
  Edited<Removal> removal = Removal::perform(db, Ids{1}, bytes);
  // Each refused try must leave photo 1 where it was, or the next would not find it. Any other
  // error ends the loop and fails the assertion.
  while (!removal && removal.error().code == history_too_large)
    removal = Removal::perform(db, Ids{1}, ++bytes);
  ASSERT_TRUE(removal);

  // One byte more than the first record is too little for a second photo. The refusal must leave
  // both the catalog and the earlier record whole, which the undo proves.
  EXPECT_EQ(must_fail(removal->extend(db, Ids{2}, bytes + 1)).code, history_too_large);
  EXPECT_EQ(column("id"), "2 3 4");
  must(removal->undo(db));
  EXPECT_EQ(column("id"), "1 2 3 4");
}

TEST_F(HistoryTest, ARemovalOutlivesTheUpkeepThatTheWriterNotesButNoOtherWrite) {
  const auto upkeep = [&](bool is_noted) {
    const std::int64_t changes_before = db.total_changes();
    run("INSERT OR REPLACE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
    if (is_noted) history.note_upkeep(db, changes_before);
  };
  must(history.remove_in_scope(db, Ids{1}, {}));
  upkeep(true);
  must(undo());
  EXPECT_EQ(column("id"), "1 2 3 4");

  // The same statement, only not noted, now counts as a foreign write and ends the redo.
  upkeep(false);
  EXPECT_EQ(must_fail(redo()).code, cull_operation_discarded);
}

TEST_F(HistoryTest, ARemovalThatCouldNotBeUndoneIsNotMade) {
  EXPECT_EQ(must_fail(Removal::perform(db, Ids{3}, 100)).code, history_too_large);
  run("INSERT INTO sync_shoots (shoot_uid, cloud_library_uid, state) VALUES (?1, 'c', 'paused')",
      shoot);
  // Photo 2 is in no shoot and could go alone, but one photo of a synced shoot refuses the whole
  // call.
  EXPECT_EQ(must_fail(Removal::perform(db, Ids{2, 3})).code, synced_shoot);
  EXPECT_EQ(column("id"), "1 2 3 4");
}

TEST_F(HistoryTest, ChoosingABurstsBestFrameIsOneStep) {
  const bursts::WriterSlot writer = [&](const bursts::WriterStep& step) { return step(db); };
  const std::int64_t burst =
      must(bursts::BurstRebuilder().rebuild_with_reader(writer, shoot)).at(0).id;
  const auto preferred = [&] { return must(must(bursts::get(db, burst))).preferred; };
  // Photo 2 is not a frame of this burst, and the scope "other" does not hold the chosen frame.
  EXPECT_EQ(must_fail(history.choose_burst_in_scope(db, burst, 2, {})).code, invalid_id);
  EXPECT_EQ(must_fail(history.choose_burst_in_scope(db, burst, 3, "other")).code,
            image_not_in_shoot);
  // Makes the write of the choice fail, to show that the decisions on the frames do not stay
  // behind without it.
  run("CREATE TEMP TRIGGER refused BEFORE INSERT ON group_best_choices BEGIN SELECT RAISE(ABORT, "
      "'no'); END");
  EXPECT_EQ(must_fail(history.choose_burst_in_scope(db, burst, 3, {})).code, not_found);
  EXPECT_EQ(column("cull"), "0 0 0 0");
  run("DROP TRIGGER refused");

  EXPECT_THAT(must(history.choose_burst_in_scope(db, burst, 3, {})).affected_ids,
              ElementsAre(3, 1));
  EXPECT_FALSE(must(history.choose_burst_in_scope(db, burst, 3, {})).changed());
  must(history.choose_burst_in_scope(db, burst, 1, {}));
  must(undo());
  // Undoing the second choice restores the first as a whole: photo 3 picked with its pair, photo 1
  // rejected, and 3 preferred. Photo 2, outside the burst, keeps its 0.
  EXPECT_EQ(column("cull"), "3 0 1 1");
  EXPECT_EQ(preferred(), 3);
  must(undo());
  EXPECT_EQ(column("cull"), "0 0 0 0");
  EXPECT_EQ(preferred(), std::nullopt);
}

TEST_F(HistoryTest, ABurstsChoiceComesBackUnderItsOwnRowOrNotAtAll) {
  const bursts::WriterSlot writer = [&](const bursts::WriterStep& step) { return step(db); };
  const std::int64_t burst =
      must(bursts::BurstRebuilder().rebuild_with_reader(writer, shoot)).at(0).id;
  // Takes id 5 before the burst has a choice and gives it up later, so that an id given out afresh
  // on undo could differ from the one that the choice had.
  run("INSERT INTO group_best_choices (id, uid, group_kind, members_json) VALUES (5, 'x', 'burst', "
      "'[]')");
  const auto row_id = [&] { return all("SELECT id FROM group_best_choices WHERE uid <> 'x'"); };
  must(history.choose_burst_in_scope(db, burst, 3, {}));
  const std::vector<std::int64_t> first = row_id();
  must(history.choose_burst_in_scope(db, burst, 1, {}));
  run("DELETE FROM group_best_choices WHERE uid = 'x'");
  must(undo());
  EXPECT_EQ(row_id(), first);

  must(undo());
  // Another choice now sits under the id that the redo needs. The redo is dropped rather than
  // overwrite that row or take a new id.
  run("INSERT INTO group_best_choices (id, uid, group_kind, members_json) VALUES (?1, 'y', "
      "'burst', '[]')",
      first.at(0));
  EXPECT_EQ(must_fail(redo()).code, cull_operation_discarded);
  EXPECT_THAT(all<std::string>("SELECT uid FROM group_best_choices"), ElementsAre("y"));
}

}  // namespace
}  // namespace vorlen::catalog
