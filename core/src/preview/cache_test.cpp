#include "preview/cache.h"

#include <gmock/gmock.h>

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

  for (const char* path : {"previews/v4/jpeg/full/ab/ab.jpg", "previews/v3/thumb/a.jpg",
                           "previews/v4/upgrades.sqlite3", "previews/v4-old/thumb/a.jpg",
                           "previews/v2", "tiles/v4/ab/ab/meta", "photos/original.jpg"}) {
    data.write(path, "12345");
  }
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

TEST(PreviewCache, TheHealthMeasureStopsEarly) {
  const TempDir data;
  for (const char* name : {"a", "b", "c"}) {
    std::filesystem::resize_file(data.write(Path("previews/v4/raw") / name, ""), 6'000'000'000);
  }
  EXPECT_EQ(health_cache_size(data.path()), 12'000'000'000U);

  const TempDir deep;
  Path folder = "tiles/v4";
  for (int depth = 0; depth < 40; ++depth) folder /= "d";
  deep.dir(folder);
  EXPECT_EQ(health_cache_size(deep.path()), std::nullopt);
}

}  // namespace
}  // namespace vorlen::preview
