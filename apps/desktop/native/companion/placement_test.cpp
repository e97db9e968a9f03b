/*
 * Runs PendingRoots::retry over a test catalog with one root for each case: registered, given up
 * for its opening, given up for its path, and not yet due. Time is passed in as a value, so
 * nothing sleeps.
 */
#include "native/companion/placement.h"

#include <gtest/gtest.h>

#include "testing/test_catalog.h"

namespace vorlen::companion_ipc {
namespace {

using catalog::phone_placement::PlacedRoot;

class PendingRootsTest : public ::testing::Test, public testing::TestCatalog {
 protected:
  PlacedRoot placed(const std::string& folder) {
    temp.dir(folder);
    const std::int64_t id = add_root(temp / folder, "library");
    // The uid is read back from the row because registration gives up when the stored uid or path
    // differs from the pending root's.
    return {id, one<std::string>("SELECT uid FROM roots WHERE id = ?1", id), temp / folder};
  }

  const std::uint64_t opening = 2;
  const Instant now = Instant(std::chrono::hours(1));
  files::LibraryRoots roots;
  PendingRoots pending;
};

TEST_F(PendingRootsTest, RegistersARootOfTheOpenCatalogAndDropsWhatNoLongerFits) {
  const PlacedRoot fits = placed("fits");
  const PlacedRoot elsewhere = placed("elsewhere");
  const PlacedRoot moved = placed("moved");
  const PlacedRoot later = placed("later");
  pending.add(fits, opening, now);
  pending.add(elsewhere, opening - 1, now);  // The same catalog, opened before.
  pending.add(moved, opening, now);
  pending.add(later, opening, now + std::chrono::seconds(10));
  // The pending entry keeps the old path, so the row no longer matches it and the root is dropped
  // rather than retried.
  run("UPDATE roots SET path = ?2 WHERE id = ?1", moved.root_id, (temp / "else").native());

  pending.retry(db, opening, roots, now);
  EXPECT_EQ(pending.size(), 1U);  // Only the one not yet due.
  EXPECT_TRUE(roots.get(fits.root_id).has_value());
  EXPECT_FALSE(roots.get(elsewhere.root_id).has_value());
  EXPECT_FALSE(roots.get(moved.root_id).has_value());
  EXPECT_FALSE(roots.get(later.root_id).has_value());

  // An entry is skipped only while its next_try lies after the given time, so exactly ten seconds
  // on is enough.
  pending.retry(db, opening, roots, now + std::chrono::seconds(10));
  EXPECT_EQ(pending.size(), 0U);
  EXPECT_TRUE(roots.get(later.root_id).has_value());
}

}  // namespace
}  // namespace vorlen::companion_ipc
