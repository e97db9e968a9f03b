/*
 * Checks which preview notes are listed and cleared, and that the cost of doing so does not grow
 * with the library. Notes are inserted by hand, so no removal has to run first.
 */
#include "catalog/edits/removal/preview_purges.h"

#include <gmock/gmock.h>

#include "testing/statements.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using ::testing::ElementsAre;
using testing::must;

struct PreviewPurgesTest : ::testing::Test, testing::TestCatalog {};

TEST_F(PreviewPurgesTest, ANoteLeavesOnceItsPreviewsAreGoneOrItsPhotoIsBack) {
  const testing::Added back = add_photo({"back.jpg"});
  // The third note belongs to a photo that is in the catalog, so it must never be listed, though
  // it stays in the table until the next finish.
  run("INSERT INTO preview_purges (uid) VALUES ('gone-1'), ('gone-2'), (?1)", back.uid);
  EXPECT_THAT(must(pending_preview_purges(db, 10)), ElementsAre("gone-1", "gone-2"));
  EXPECT_THAT(must(pending_preview_purges(db, 1)), ElementsAre("gone-1"));

  const std::vector<std::string> purged = {"gone-1"};
  must(finish_preview_purges(db, purged));
  EXPECT_THAT(all<std::string>("SELECT uid FROM preview_purges"), ElementsAre("gone-2"))
      << "the note of a photo that came back goes too";
}

// A batch of purges runs under the catalog's lock after each removal: what it costs must follow the
// notes, never the photos of the library.
TEST_F(PreviewPurgesTest, ABatchReadsItsNotesAloneHoweverLargeTheLibrary) {
  // Each run clears the notes it inserted, so both measurements start from an empty table and
  // differ only in the number of photos.
  const auto cost = [&] {
    return testing::statements_of(
               db,
               [&] {
                 run("INSERT INTO preview_purges (uid) VALUES ('gone-1'), ('gone-2')");
                 must(pending_preview_purges(db, 256));
                 const std::vector<std::string> purged = {"gone-1", "gone-2"};
                 must(finish_preview_purges(db, purged));
               })
        .steps;
  };
  for (int at = 0; at < 20; ++at) add_photo();
  const std::int64_t small = cost();
  for (int at = 0; at < 3000; ++at) add_photo();
  // A scan of the 3000 added photos would take at least one step for each, far beyond the margin
  // of 100.
  EXPECT_LT(cost(), small + 100) << "with " << small << " steps among 20 photos";
}

}  // namespace
}  // namespace vorlen::catalog
