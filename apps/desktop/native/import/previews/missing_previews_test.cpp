#include "native/import/previews/missing_previews.h"

#include <gmock/gmock.h>

#include <future>

#include "testing/fake_clock.h"
#include "testing/test_catalog.h"

namespace vorlen::import_ipc {
namespace {

using namespace std::chrono_literals;
using testing::must;

constexpr int photo_count = 3;

// A library whose previews were never made. Its catalog keeps a rollback journal, so that a
// program holding its write lock keeps out readers too, as the catalog's own log does only for
// moments.
struct MissingPreviewsTest : ::testing::Test {
  testing::TempDir temp;
  library::CatalogState catalog;
  preview::PreviewStore store{temp / "previews"};
  preview::InitialQueue queue;
  CancellationToken cancel;
  std::atomic<int> kicks = 0;

  MissingPreviewsTest() {
    catalog::CatalogConnection db = testing::create_library(temp / "library");
    temp.dir("photos");
    const testing::CatalogRows rows(db, temp / "photos");
    for (int i = 0; i < photo_count; ++i) rows.add_photo();
    must(db.execute_batch("PRAGMA journal_mode = DELETE"));
    catalog.let_go(catalog.replace(std::move(db)));
  }

  // Another connection that holds the catalog's write lock until it commits.
  sqlite::Connection lock_catalog() const {
    sqlite::Connection other = must(sqlite::Connection::open(
        (temp / "library/catalog.sqlite").string(), sqlite::Access::read_write));
    must(other.execute_batch("BEGIN EXCLUSIVE"));
    return other;
  }

  std::future<SqlResult<void>> resume(const Clock& clock = system_clock()) {
    return std::async(std::launch::async, [this, &clock] {
      return resume_missing(catalog, store, queue, clock, cancel, [this] { ++kicks; });
    });
  }
};

TEST_F(MissingPreviewsTest, QueuesEveryPhotoWithoutAPreview) {
  ASSERT_TRUE(resume().get());
  EXPECT_EQ(queue.len(), photo_count);
  EXPECT_GE(kicks, 1);
}

TEST_F(MissingPreviewsTest, WaitsOutACatalogThatIsLockedAndThenFindsThePhotos) {
  sqlite::Connection other = lock_catalog();
  std::future<SqlResult<void>> pass = resume();
  EXPECT_EQ(pass.wait_for(600ms), std::future_status::timeout) << "it gave up on the lock";
  EXPECT_TRUE(queue.is_empty());

  must(other.execute_batch("COMMIT"));
  const SqlResult<void> result = pass.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(queue.len(), photo_count);
}

TEST_F(MissingPreviewsTest, ClosingTheLibraryEndsTheWaitAtOnce) {
  const sqlite::Connection other = lock_catalog();
  std::future<SqlResult<void>> pass = resume();
  ASSERT_EQ(pass.wait_for(400ms), std::future_status::timeout) << "it gave up on the lock";

  cancel.cancel();
  EXPECT_EQ(pass.wait_for(500ms), std::future_status::ready);
  EXPECT_TRUE(queue.is_empty());
}

TEST_F(MissingPreviewsTest, GivesUpOnACatalogThatStaysLocked) {
  const sqlite::Connection other = lock_catalog();
  const testing::FakeClock clock;
  std::future<SqlResult<void>> pass = resume(clock);
  bool ended = false;
  for (int step = 0; step < 300 && !ended; ++step) {
    ended = pass.wait_for(10ms) == std::future_status::ready;
    clock.advance(10s);
  }
  cancel.cancel();
  ASSERT_TRUE(ended) << "still waiting after the clock moved on by almost an hour";

  const SqlResult<void> result = pass.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_busy());
  EXPECT_TRUE(queue.is_empty());
}

}  // namespace
}  // namespace vorlen::import_ipc
