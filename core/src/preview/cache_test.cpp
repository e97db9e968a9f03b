/*
 * Checks the measuring, clearing and sweeping of both stores on real files in temporary data
 * folders. Each test lays out a tree, calls the functions on its root and compares byte counts,
 * the error sentence or the files left. Where a clear runs beside a write, promises and futures
 * fix the order of the steps.
 */
#include "preview/cache.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "files/interceptor.h"
#include "preview/store/preview_store.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;
using ::testing::ElementsAre;

TEST(PreviewCache, CountsAndClearsOnlyWhatIsGenerated) {
  const TempDir data;
  EXPECT_EQ(must(clear_stores(data.path())), 0U);
  EXPECT_FALSE(data.exists("previews"));

  // Each file holds five bytes, so a total of 15 stands for three of them. `v4-old` is no version
  // name, as only digits may follow the `v`, and it is neither counted nor cleared.
  for (const char* path : {"previews/v4/jpeg/full/ab/ab.jpg", "previews/v3/thumb/a.jpg",
                           "previews/v4/upgrades.sqlite3", "previews/v4-old/thumb/a.jpg",
                           "previews/v2", "tiles/v4/ab/ab/meta", "photos/original.jpg"}) {
    data.write(path, "12345");
  }
  // Both links lead to the user's photo: following either could add it to the total or delete it.
  std::filesystem::create_symlink(data / "photos", data / "previews/v4/jpeg/link");
  std::filesystem::create_symlink(data / "photos", data / "tiles/v5");

  EXPECT_EQ(cache_size(data.path()), 15U);
  EXPECT_EQ(health_cache_size(data.path()), 15U);
  EXPECT_EQ(must(clear_stores(data.path())), 15U);
  EXPECT_THAT(data.files(), ElementsAre("photos/original.jpg", "previews/v4-old/thumb/a.jpg",
                                        "previews/v4/upgrades.sqlite3"));
}

TEST(PreviewCache, AStoreThatIsALinkIsLeftAloneAndTheOtherCleared) {
  const TempDir data;
  data.write("elsewhere/v4/jpeg/a.jpg", "x");
  data.write("tiles/v4/ab/ab/meta", "x");
  std::filesystem::create_symlink(data / "elsewhere", data / "previews");

  EXPECT_EQ(health_cache_size(data.path()), std::nullopt);
  EXPECT_EQ(must_fail(clear_stores(data.path())),
            "the previews folder or the app data folder is a link or cannot be opened; the tiles "
            "was cleared");
  EXPECT_TRUE(data.exists("elsewhere/v4/jpeg/a.jpg"));
  EXPECT_FALSE(data.exists("tiles/v4"));
}

// A clear whose deletion is slow holds the writers of previews only while it takes the generated
// folders out: a first preview made beside it is kept meanwhile, and not cleared by it. What a
// clear cut short left aside goes at the next sweep.
TEST(PreviewCache, AClearHeldLongKeepsNoWriterWaitingAndWhatACrashLeftIsSweptAway) {
  const TempDir data;
  for (int i = 0; i < 3; ++i) data.write(fmt::format("previews/v4/jpeg/full/ab/ab{}.jpg", i), "x");
  std::promise<void> deleting;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held = false;
  const files::Interceptor slow_delete([&](const files::DiskCall& call) -> IoResult<void> {
    // Only the first removal blocks. `exchange` answers true from then on, which also keeps the
    // promise from being set twice, as that would throw.
    if (call.op == files::DiskOp::remove && !held.exchange(true)) {
      deleting.set_value();
      released.wait();
    }
    return {};
  });
  std::future<Result<std::uint64_t, std::string>> cleared =
      std::async(std::launch::async, [&] { return clear_stores(data.path()); });
  // Without this wait the write could be over before the deletion began, and would prove nothing.
  deleting.get_future().wait();

  const PreviewStore store(data / "previews");
  std::future<StoreResult<void>> written =
      std::async(std::launch::async, [&] { return store.write({"cd-x"}, "new"); });
  const bool in_time = written.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // This comes before the assertion because a failed ASSERT returns at once, and the futures of
  // `std::async` would then wait in their destructors for a thread that is still blocked.
  release.set_value();
  ASSERT_TRUE(in_time) << "the write waited for the deletion";
  must(written.get());
  // Three old files of one byte each; had the new preview been taken too, its three bytes would
  // make this 6.
  EXPECT_EQ(must(cleared.get()), 3U);
  EXPECT_TRUE(store.has({"cd-x"}));

  data.write("previews/.cleared/1-1/v4-jpeg/full/ab/ab.jpg", "x");
  data.write("tiles/.cleared/1-1/v4/ab/ab/meta", "x");
  sweep_cleared(data.path());
  EXPECT_THAT(data.files(), ElementsAre("previews/v4/jpeg/full/cd/cd-x.jpg"));
}

TEST(PreviewCache, TheHealthMeasureStopsEarly) {
  const TempDir data;
  for (const char* name : {"a", "b", "c"}) {
    std::filesystem::resize_file(data.write(Path("previews/v4/raw") / name, ""), 6'000'000'000);
  }
  // The second file brings the sum to 12 billion, past the limit, so the third is not added; a
  // full count would be 18 billion.
  EXPECT_EQ(health_cache_size(data.path()), 12'000'000'000U);

  const TempDir deep;
  Path folder = "tiles/v4";
  for (int depth = 0; depth < 40; ++depth) folder /= "d";
  deep.dir(folder);
  EXPECT_EQ(health_cache_size(deep.path()), std::nullopt);
}

}  // namespace
}  // namespace vorlen::preview
