#include "native/cull/trashing.h"

#include <gmock/gmock.h>

#include "catalog/store/open.h"
#include "testing/fake_clock.h"
#include "testing/test_catalog.h"

namespace vorlen::cull {
namespace {

using ::testing::ElementsAre;
using testing::must;

// Takes each file away, noting whether the catalog could be reached meanwhile.
struct NotingTrash : catalog::TrashMover {
  explicit NotingTrash(library::CatalogState& catalog) : catalog(catalog) {}

  std::optional<catalog::Drive> drive(const Path&) const override {
    return catalog::Drive{"disk", "Disk"};
  }
  catalog::TrashSupport support(const Path&) const override {
    return catalog::TrashSupport::supported;
  }
  IoResult<void> move_to_trash(const Path& file) const override {
    catalog_was_free.push_back(catalog.try_open_reader().has_value());
    std::filesystem::remove(file);
    after_move();
    return {};
  }

  library::CatalogState& catalog;
  mutable std::vector<bool> catalog_was_free;
  std::function<void()> after_move = [] {};
};

struct Trashing : ::testing::Test {
  // A library with the pair "a.CR3" and "a.jpg", and the photo "b.jpg", whose files are in
  // "<name> photos".
  void open(const std::string& name) {
    catalog::CatalogConnection db = testing::create_library(temp / name);
    const testing::CatalogRows rows(db, temp / (name + " photos"));
    for (const char* file : {"a.CR3", "a.jpg", "b.jpg"}) {
      temp.write(name + " photos/" + file, "12345");
      rows.add_photo({file});
    }
    rows.pair(1, 2);
    catalog.let_go(catalog.replace(std::move(db)));
  }
  catalog::TrashOutcome trash() {
    const auto no_check = [](sqlite::Connection&) { return catalog::Edited<void>(); };
    return must(trash_photos(catalog, std::vector<catalog::ImageId>{1, 2, 3}, mover, no_check))
        .outcome;
  }
  std::int64_t photos() {
    return must(must(catalog.open_reader())->one<std::int64_t>("SELECT COUNT(*) FROM images"));
  }

  testing::TempDir temp;
  testing::FakeClock clock;
  library::CatalogState catalog{clock};
  NotingTrash mover{catalog};
};

TEST_F(Trashing, NoFileMovesWhileTheCatalogIsLocked) {
  open("a");
  const catalog::TrashOutcome outcome = trash();
  EXPECT_THAT(mover.catalog_was_free, ElementsAre(true, true, true));
  EXPECT_EQ(outcome.removed.size(), 3);
  EXPECT_EQ(photos(), 0);
}

// Left between the RAW and the JPEG of a pair, the trash finishes the pair and begins no other.
TEST_F(Trashing, ATrashStopsInTheLibraryThatIsLeftAndTouchesNoOther) {
  open("a");
  mover.after_move = [&] {
    open("b");
    mover.after_move = [] {};
  };
  const catalog::TrashOutcome outcome = trash();
  EXPECT_TRUE(outcome.photos.at(0).removed_from_catalog);
  EXPECT_FALSE(outcome.photos.at(1).removed_from_catalog);
  EXPECT_EQ(photos(), 3);
  EXPECT_THAT(temp.files("b photos"), ElementsAre("a.CR3", "a.jpg", "b.jpg"));

  // The pair whose files went has left its library too; the other is there, file and all.
  EXPECT_THAT(temp.files("a photos"), ElementsAre("b.jpg"));
  const auto lease = must(catalog::CatalogLease::acquire(temp / "a", {"app.vorlen.tests", "test"}));
  catalog.let_go(catalog.replace(must(catalog::open_catalog_leased(lease))));
  EXPECT_EQ(photos(), 1);
  EXPECT_EQ(must(must(catalog.open_reader())->one<std::string>("SELECT filename FROM images")),
            "b.jpg");
}

TEST_F(Trashing, AQuitBetweenTheFilesOfAPairLetsThePairGoWhole) {
  open("a");
  mover.after_move = [&] {
    catalog.quit();
    mover.after_move = [] {};
  };
  const catalog::TrashOutcome outcome = trash();
  EXPECT_TRUE(outcome.photos.at(0).removed_from_catalog);
  EXPECT_FALSE(outcome.photos.at(1).removed_from_catalog);
  EXPECT_THAT(temp.files("a photos"), ElementsAre("b.jpg"));
  sqlite::Connection left =
      must(sqlite::Connection::open(temp / "a/catalog.sqlite", sqlite::Access::read_only));
  EXPECT_EQ(must(left.one<std::string>("SELECT group_concat(filename) FROM images")), "b.jpg");
}

}  // namespace
}  // namespace vorlen::cull
