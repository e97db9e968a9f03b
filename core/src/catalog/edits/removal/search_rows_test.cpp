/*
 * Checks on a six-file catalog that the index of file names matches the catalog's own view of its
 * owners after removal, undo, redo and a shoot's deletion. It also reads a recorded changeset to
 * see that search tables stay out of it.
 */
#include "catalog/edits/removal/search_rows.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <set>

#include "catalog/edits/removal/changeset.h"
#include "catalog/edits/removal/photos.h"
#include "catalog/edits/removal/removal.h"
#include "catalog/edits/removal/remove_shoot.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using testing::must;
using Documents = std::vector<std::pair<std::int64_t, std::string>>;

// 1 is single, 2 and 3 a pair, 5 a converted partner of 4 that 4 does not point at, 6 stays.
struct SearchRowsTest : ::testing::Test, testing::TestCatalog {
  SearchRowsTest() {
    for (const char* name : {"a.jpg", "b.CR3", "b.jpg", "c.CR3", "c.tif", "d.jpg"})
      add_photo({name});
    pair(2, 3);
    run("UPDATE images SET origin = 'converted', source_pair_uid = 'c', pair_image_id = 4 "
        "WHERE id = 5");
    shoot = add_shoot("Wedding", {1, 2, 3, 4}).uid;
  }

  // What the index holds, beside what the triggers would have made of the rows.
  std::pair<Documents, Documents> names(std::int64_t last_id) {
    // The expected side is read from the current rows at each call, so it follows every removal
    // and undo; the bound leaves out owners that a half-done build has not reached.
    return {all<std::pair<std::int64_t, std::string>>(
                "SELECT rowid, filename FROM search_filename_trigram ORDER BY 1"),
            all<std::pair<std::int64_t, std::string>>(
                "SELECT owner_id, filename FROM search_owner_document WHERE owner_id <= ?1 "
                "ORDER BY 1",
                last_id)};
  }
  std::int64_t revision() { return one("SELECT revision FROM search_filename_revision"); }

  std::string shoot;
};

TEST_F(SearchRowsTest, TheIndexOfNamesFollowsARemovalItsUndoAndRedoHoweverFarItIsBuilt) {
  struct Case {
    const char* state;
    std::int64_t available;
    std::int64_t last_id;  // The index reaches this far while it is being built.
  };
  for (const Case& index :
       {Case{"complete", 1, 1'000}, Case{"half built", 0, 3}, Case{"not begun", 0, 0}}) {
    SCOPED_TRACE(index.state);
    run("UPDATE search_index_state SET available = ?1, last_id = ?2", index.available,
        index.last_id);
    // Cuts the index to the progress the case claims: a last_id of 3 keeps entries 1 to 3, 0 keeps
    // none, and 1000 lies past all six files.
    run("DELETE FROM search_filename_trigram WHERE rowid > ?1", index.last_id);
    // Kept for comparison after each step, to catch a hold that leaves its zeros behind.
    const auto state = all<std::string>(
        "SELECT quote(available) || quote(last_id) FROM "
        "search_index_state");
    const auto check = [&](const char* step) {
      SCOPED_TRACE(step);
      const auto [held, expected] = names(index.last_id);
      EXPECT_EQ(held, expected);
      EXPECT_EQ(all<std::string>("SELECT quote(available) || quote(last_id) FROM "
                                 "search_index_state"),
                state);
    };

    std::int64_t before = revision();
    // Takes a single file, one half of the pair and the file that 5 points at, so pairings in both
    // directions matter.
    Removal removal = must(Removal::perform(db, std::vector<ImageId>{1, 2, 4}));
    check("removed");
    // The second round undoes a redo, not just the first removal.
    for (int round = 0; round < 2; ++round) {
      must(removal.undo(db));
      check("undone");
      // Both files named b must be found by full text again, each once.
      EXPECT_EQ(all("SELECT rowid FROM images_fts('b') ORDER BY 1"),
                (std::vector<std::int64_t>{2, 3}));
      must(removal.redo(db));
      check("redone");
    }
    // A build that is under way sees that names changed.
    EXPECT_EQ(revision() > before, index.last_id > 0);
    // Brings the rows back for the next case, since all three share one catalog.
    must(removal.undo(db));
  }
}

TEST_F(SearchRowsTest, AShootsRemovalKeepsTheIndexOfNames) {
  must(remove_shoot(db, shoot));
  const auto [held, expected] = names(1'000);
  EXPECT_EQ(held, expected);
  // Files 5 and 6 are outside the shoot and remain, each with an entry of its own.
  EXPECT_EQ(expected.size(), 2U);
}

// What follows the rows by itself must not come back from an old record over newer values.
TEST_F(SearchRowsTest, TheSearchIndexesAndRevisionsAreNeverRecorded) {
  // With a complete index the deletion has entries to change, so their absence from the record
  // means something.
  run("UPDATE search_index_state SET available = 1");
  const sqlite::Transaction rolled_back = must(db.begin_immediate());
  const std::vector<ImageRef> files = {{1, ""}, {2, ""}, {3, ""}, {4, ""}};
  const Bytes changeset =
      must(record_changeset(db, 1 << 20, [&] { return delete_files_in(db, files); }));

  std::set<std::string> tables;
  sqlite3_changeset_iter* change = nullptr;
  // The iterator reads the buffer in place, so the changeset must live until finalize; the cast is
  // there because the parameter is not const.
  ASSERT_EQ(sqlite3changeset_start(&change, static_cast<int>(changeset.size()),
                                   const_cast<std::uint8_t*>(changeset.data())),
            SQLITE_OK);
  while (sqlite3changeset_next(change) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int operation = 0;
    sqlite3changeset_op(change, &table, &columns, &operation, nullptr);
    // Copied into a string, as the name belongs to the iterator and may not outlast the next step.
    tables.insert(table);
  }
  sqlite3changeset_finalize(change);
  // Shows that the deletion was recorded at all; an empty changeset would pass the loop below.
  EXPECT_TRUE(tables.contains("images"));
  EXPECT_TRUE(tables.contains("shoot_images"));
  for (const std::string& table : tables) {
    // Prefixes also cover the shadow tables that a full-text table keeps under its own name.
    EXPECT_FALSE(table.starts_with("images_fts") || table.starts_with("search_") ||
                 table == "catalog_revision")
        << table;
  }
}

}  // namespace
}  // namespace vorlen::catalog
