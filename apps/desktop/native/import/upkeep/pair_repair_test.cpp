#include "native/import/upkeep/pair_repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "files/interceptor.h"
#include "import/pairing/repair.h"
#include "native/library/catalog_revision.h"
#include "native/library/catalog_state.h"
#include "testing/test_catalog.h"

namespace vorlen::pair_repair {
namespace {

using namespace std::chrono_literals;
using testing::must;

TEST(PairRepair, RunsOncePerOpeningOfALibrary) {
  testing::TempDir temp;
  App app({});
  auto& catalog = app.add_state<library::CatalogState>();
  app.add_state<library::CatalogRevision>(app);
  {
    catalog::CatalogConnection db = testing::create_library(temp / "library");
    temp.write("photos/JPG/a.JPG", "");
    const testing::CatalogRows rows(db, temp / "photos");
    rows.add_photo({.path = "JPG/a.JPG"});
    rows.run("UPDATE image_meta SET exif_probed = 0");
    ASSERT_TRUE(must(import::pairing::needs_repair(db)));
    catalog.let_go(catalog.replace(std::move(db)));
  }

  // Each repair looks at the photo first; the first is held there.
  std::atomic<int> looks = 0;
  std::promise<void> release;
  const files::Interceptor hold(
      [&, released = release.get_future().share()](const files::DiskCall& call) -> IoResult<void> {
        if (call.name.ends_with("a.JPG") && looks++ == 0) released.wait();
        return {};
      });
  start(app);
  const auto given_up = std::chrono::steady_clock::now() + 30s;
  while (looks == 0 && std::chrono::steady_clock::now() < given_up) std::this_thread::yield();
  ASSERT_EQ(looks, 1);
  start(app);                          // As when the open library is opened again.
  std::this_thread::sleep_for(200ms);  // Time enough for a second repair to reach the photo.
  EXPECT_EQ(looks, 1);

  release.set_value();
  const auto is_repaired = [&] {
    std::optional<catalog::CatalogConnection> reader = must(catalog.open_reader());
    return !must(import::pairing::needs_repair(*reader));
  };
  while (!is_repaired() && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(is_repaired());
}

}  // namespace
}  // namespace vorlen::pair_repair
