/*
 * Compares two ways of reading the same catalog rows: the bulk read of a few photo fields, and the
 * full snapshot taken one photo at a time. One photo keeps its default fields, the other has them
 * changed, so an agreement reached by returning defaults would not pass.
 */
#include "handoff/plan/snapshot.h"

#include <gmock/gmock.h>

#include "testing/test_catalog.h"

namespace vorlen::handoff {
namespace {

using testing::must;

// What is read again of many photos at once must be what each photo's snapshot has.
TEST(UnrevisedFields, AreThoseOfEachPhotosSnapshot) {
  testing::TestCatalog catalog;
  const std::int64_t plain = catalog.add_photo({"plain.CR3"}).id;
  const std::int64_t raw = catalog.add_photo({"pair.CR3"}).id;
  catalog.pair(raw, catalog.add_photo({"pair.JPG"}).id);
  catalog.run("UPDATE images SET rotation = 270, keep_raw = 1 WHERE id = ?1", raw);
  for (const char* tag : {"wedding", "bride", "cake"}) {
    catalog.run("INSERT INTO tags (name) VALUES (?1)", tag);
    // last_insert_rowid() is the tag added just before, so nothing else may be inserted between
    // the two statements.
    catalog.run("INSERT INTO image_tags VALUES (?1, last_insert_rowid())", raw);
  }
  catalog.run("INSERT INTO image_tags VALUES (?1, 1)", plain);

  const std::vector<std::int64_t> ids = {plain, raw, 99};
  const auto fields = must(unrevised_fields(catalog.db, ids));
  EXPECT_EQ(fields.size(), 2);  // No photo 99.
  for (const std::int64_t id : {plain, raw}) {
    const Snapshot snapshot = must(catalog_snapshot(catalog.db, id));
    const UnrevisedFields& read = fields.at(id);
    EXPECT_EQ(read.keep_raw, snapshot.photo.keep_raw) << id;
    EXPECT_EQ(read.rotation, snapshot.photo.rotation) << id;
    EXPECT_EQ(read.tags, snapshot.keywords) << id;
  }
  // The tags went in as wedding, bride, cake, so this order shows that they come back sorted.
  EXPECT_THAT(fields.at(raw).tags, ::testing::ElementsAre("bride", "cake", "wedding"));
  // Fixed values, because two reads that were wrong in the same way would still agree above.
  EXPECT_EQ(fields.at(raw).rotation, 270);
  EXPECT_TRUE(fields.at(raw).keep_raw);
}

}  // namespace
}  // namespace vorlen::handoff
