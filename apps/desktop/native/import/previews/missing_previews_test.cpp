#include "native/import/previews/missing_previews.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <future>

#include "catalog/store/lease.h"
#include "catalog/store/open.h"
#include "preview/cache.h"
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

  std::vector<testing::Added> photos;

  MissingPreviewsTest() {
    catalog::CatalogConnection db = testing::create_library(temp / "library");
    temp.dir("photos");
    const testing::CatalogRows rows(db, temp / "photos");
    for (int i = 0; i < photo_count; ++i) photos.push_back(rows.add_photo());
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

  // A whole pass, which answers how many photos it queued; the queue is emptied again after.
  std::size_t queued_by_a_pass() { return queued_by_a_pass(store); }
  std::size_t queued_by_a_pass(const preview::PreviewStore& in) {
    must(resume_missing(catalog, in, queue, system_clock(), cancel, [] {}));
    const std::size_t queued = queue.len();
    queue.withdraw_waiting();
    return queued;
  }

  void give_preview(const testing::Added& photo) const {
    must(store.write({photo.uid, preview::PreviewKind::full}, "jpeg"));
  }

  void lose_preview(const testing::Added& photo) const {
    std::filesystem::remove(must(store.path_for({photo.uid, preview::PreviewKind::full})));
  }

  // Opens a copy of the library, made as a backup is, in its place.
  void open_a_copy() {
    const files::Dir folder = must(files::Dir::create_all(temp / "copy"));
    must((*catalog.lock())
             ->execute("VACUUM INTO ?1", (temp / "copy" / catalog::catalog_file_name).string()));
    const auto lease =
        must(catalog::CatalogLease::acquire_in(folder, {"app.vorlen.tests", "test"}));
    catalog.let_go(catalog.replace(must(catalog::open_catalog_leased(lease))));
  }

  testing::Added add_photo() {
    const auto writer = catalog.lock();
    return photos.emplace_back(testing::CatalogRows(**writer, temp / "photos").add_photo());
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

// A library of half a million photos is not looked over whole at each opening.
TEST_F(MissingPreviewsTest, AfterAWholeLookAnOpeningLooksOnlyAtThePhotosOwedAPreviewSince) {
  for (const testing::Added& photo : photos) give_preview(photo);
  EXPECT_EQ(queued_by_a_pass(), 0U);

  // Lost from the store behind the catalog's back, which the next whole look finds.
  lose_preview(photos[0]);
  const testing::Added added = add_photo();
  EXPECT_EQ(queued_by_a_pass(), 1U) << "only the photo that came since";
  EXPECT_EQ(queued_by_a_pass(), 1U) << "one that still lacks its preview is looked at again";
  give_preview(added);
  EXPECT_EQ(queued_by_a_pass(), 0U);

  // The library in a store made anew, or a copy of it, has not been looked over.
  EXPECT_EQ(queued_by_a_pass(preview::PreviewStore(temp / "new store")), photo_count + 1);
  open_a_copy();
  EXPECT_EQ(queued_by_a_pass(), 1U) << "the copy's photos were looked at, not its debts";
  give_preview(photos[0]);
  EXPECT_EQ(queued_by_a_pass(), 0U);
}

// Debts are never numbered again, so those of the photos removed since stay counted.
TEST_F(MissingPreviewsTest, RemovingTheNewestPhotosKeepsWhatTheLastLookFound) {
  for (const testing::Added& photo : photos) give_preview(photo);
  const testing::Added added = add_photo();
  give_preview(added);
  EXPECT_EQ(queued_by_a_pass(), 0U);

  must((*catalog.lock())->execute("DELETE FROM images WHERE id = ?1", added.id));
  // Lost behind the catalog's back, which only a look at every photo would find.
  lose_preview(photos[0]);
  EXPECT_EQ(queued_by_a_pass(), 0U) << "the next opening looked at every photo";
}

// The store is cleared, or a copy of the library removes previews that this one still uses.
TEST_F(MissingPreviewsTest, AfterItsPreviewsAreRemovedAnOpeningLooksAtEveryPhotoAgain) {
  for (const testing::Added& photo : photos) give_preview(photo);
  EXPECT_EQ(queued_by_a_pass(), 0U);
  ASSERT_TRUE(preview::clear_stores(temp.path()));
  EXPECT_EQ(queued_by_a_pass(), photo_count) << "after a clear";
  for (const testing::Added& photo : photos) give_preview(photo);
  EXPECT_EQ(queued_by_a_pass(), 0U);

  must(store.for_catalog("a copy").remove_photo(photos[1].uid));
  EXPECT_EQ(queued_by_a_pass(), 1U) << "after another catalog's purge";
}

TEST_F(MissingPreviewsTest, AFolderOutOfReachIsLookedAtWholeOnceItIsBack) {
  for (const testing::Added& photo : photos) give_preview(photo);
  EXPECT_EQ(queued_by_a_pass(), 0U);
  const std::int64_t folder = must((*catalog.lock())->one<std::int64_t>("SELECT id FROM roots"));

  catalog.roots().remove_root_id(folder);
  const testing::Added added = add_photo();
  lose_preview(photos[0]);
  EXPECT_EQ(queued_by_a_pass(), 0U);
  const std::optional<preview::LookedOver> away =
      store.for_catalog(catalog.catalog_name()).looked_over();
  ASSERT_TRUE(away);
  EXPECT_THAT(away->lacking, ::testing::IsEmpty()) << "its photos are not told one by one";
  EXPECT_THAT(away->out_of_reach, ::testing::ElementsAre(folder));

  catalog.roots().install_root_id(folder, files::open_root(temp / "photos"));
  EXPECT_EQ(queued_by_a_pass(), 2U) << "the photo that came, and the one lost meanwhile";
  give_preview(added);
  give_preview(photos[0]);
  EXPECT_EQ(queued_by_a_pass(), 0U);
}

TEST_F(MissingPreviewsTest, OnlyAWholeLookLetsTheNextLookAtLess) {
  for (const testing::Added& photo : photos) give_preview(photo);
  lose_preview(photos[1]);
  CancellationToken left;
  left.cancel();
  must(resume_missing(catalog, store, queue, system_clock(), left, [] {}));
  EXPECT_EQ(queued_by_a_pass(), 1U);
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
