#include "native/import/upkeep/pair_repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "catalog/store/grouping_revision.h"
#include "files/drive.h"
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

// A share that hangs during the repair keeps neither the repair nor its connection, which a switch
// back to the library would find still open; its photo is left for the next repair, with no
// attempt spent on it.
TEST(PairRepair, AFileWhoseDriveDoesNotAnswerIsLeftForTheNextRepair) {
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
    catalog.let_go(catalog.replace(std::move(db)));
  }
  const auto revision = [&] {
    const auto writer = catalog.lock();
    return must(catalog::grouping_revision(**writer));
  };
  const catalog::GroupingRevision before = revision();

  std::promise<void> release;
  const files::Interceptor hang(
      [released = release.get_future().share()](const files::DiskCall& call) -> IoResult<void> {
        if (call.name.ends_with("a.JPG")) released.wait();
        return {};
      });
  start(app, 200ms);
  const auto given_up = std::chrono::steady_clock::now() + 10s;
  while (revision() == before && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(10ms);
  }
  const bool ended = revision() != before;
  release.set_value();
  // The look given up on ends on its drive's thread, which must be done with the interceptor.
  const files::DriveRef drive = files::drive_of(temp / "photos");
  while (drive->calls_under_way() > 0 && std::chrono::steady_clock::now() < given_up + 10s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "the repair waited for the drive";
  std::optional<catalog::CatalogConnection> reader = must(catalog.open_reader());
  EXPECT_EQ(must(reader->one<std::int64_t>("SELECT exif_attempts FROM image_meta")), 0);
  EXPECT_TRUE(must(import::pairing::needs_repair(*reader)));
}

}  // namespace
}  // namespace vorlen::pair_repair
