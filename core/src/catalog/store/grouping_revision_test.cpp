/*
 * Checks the counter against a real catalog: which edits raise it and by how much, that a rollback
 * undoes it, and that connections do not share it.
 */
#include "catalog/store/grouping_revision.h"

#include <gmock/gmock.h>

#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using testing::must;
using testing::must_fail;

// Three photos with the ids 1 to 3 in one shoot, so an edit without a WHERE touches three rows.
struct GroupingRevisionTest : ::testing::Test, testing::TestCatalog {
  GroupingRevisionTest() {
    for (const std::int64_t time : {0, 1, 2}) add_photo({.capture_ts = time});
    add_shoot("Match", {1, 2, 3});
  }

  std::int64_t revision() { return must(grouping_revision(db)).revision; }
};

TEST_F(GroupingRevisionTest, CountsEveryRowThatCanMoveABurstAndNoOther) {
  // Each statement with the rise expected of it. They run in order on the same catalog and their
  // changes stay, so the rise is taken from the revision just before each one.
  const std::pair<std::string_view, std::int64_t> edits[] = {
      {"UPDATE images SET cull = 1", 0},
      {"UPDATE images SET rotation = 90", 0},
      {"UPDATE images SET filename = 'renamed.jpg' WHERE id = 1", 0},
      {"UPDATE images SET capture_ts = capture_ts + 1", 3},
      {"UPDATE images SET missing_since = '2026-01-01' WHERE id = 2", 1},
      {"UPDATE images SET pair_image_id = NULL", 3},
      {"UPDATE image_meta SET iso = 100 WHERE image_id = 3", 1},
      {"DELETE FROM shoot_images", 3},
  };
  for (const auto& [sql, raised_by] : edits) {
    const std::int64_t before = revision();
    run(sql);
    EXPECT_EQ(revision() - before, raised_by) << sql;
  }
}

TEST_F(GroupingRevisionTest, BelongsToOneConnectionAndFollowsItsTransactions) {
  const GroupingRevision start = must(grouping_revision(db));
  {
    // Never committed, so leaving the block rolls it back, and the revision returns to `start`
    // with the rows.
    const sqlite::Transaction abandoned = must(db.begin_immediate());
    run("DELETE FROM image_meta");
    run("INSERT INTO image_meta (image_id) VALUES (1), (2)");
  }
  EXPECT_EQ(must(grouping_revision(db)), start);

  CatalogConnection worker = must(db.open_worker());
  must(worker.execute("UPDATE images SET capture_ts = 9"));
  // The worker's triggers raised the worker's own counter; this connection learns of the change
  // only through the bump below.
  EXPECT_EQ(must(grouping_revision(db)), start);
  EXPECT_NE(must(grouping_revision(worker)).generation, start.generation);
  must(bump_grouping_revision(db));
  EXPECT_EQ(revision(), start.revision + 1);

  // The temporary table is there from the opening of the connection, so a second installation
  // fails instead of starting the count afresh.
  EXPECT_THAT(must_fail(install_grouping_revision(db)).message,
              ::testing::HasSubstr("already exists"));
  CatalogConnection reader = must(db.open_reader());
  // A reader has no counter, so asking for it is an error and not a revision of 0.
  EXPECT_FALSE(grouping_revision(reader));
}

}  // namespace
}  // namespace vorlen::catalog
