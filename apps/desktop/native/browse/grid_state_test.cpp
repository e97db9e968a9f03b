#include "native/browse/grid_state.h"

#include <gmock/gmock.h>

#include "catalog/store/open.h"
#include "files/interceptor.h"
#include "testing/fake_window.h"
#include "testing/test_catalog.h"

namespace vorlen::browse {
namespace {

using testing::must;

// Three photos, none of them decided.
struct GridStateTest : ::testing::Test {
  GridStateTest() {
    catalog::CatalogConnection db = testing::create_library(temp / "library");
    const testing::CatalogRows rows(db, temp / "photos");
    for (int photo = 0; photo < 3; ++photo) rows.add_photo({.capture_ts = photo});
    state.let_go(state.replace(std::move(db)));
  }

  // A verdict as the cull commands give it: committed, announced and patched into the layout.
  void decide(catalog::ImageId id, catalog::CullState cull) {
    const auto writer = library::Writer::lock(state);
    const std::uint64_t before = revision.get();
    must((*writer)->execute("UPDATE images SET cull = ?2 WHERE id = ?1", id, cull));
    revision.publish(library::Changed::decisions);
    (void)grid.apply_cull(**writer, before, std::vector{id});
  }

  // What the grid of the next run counts once it has read ahead.
  CountsDto counts_at_next_launch() {
    GridState next{state, revision, temp / "kept"};
    next.read_ahead({});
    return must(next.prepare({}, {})).counts;
  }

  testing::TempDir temp;
  App app{{.platform = {.window = std::make_shared<testing::FakeWindow>()}}};
  library::CatalogState& state = app.add_state<library::CatalogState>();
  library::CatalogRevision& revision = app.add_state<library::CatalogRevision>(app);
  GridState grid{state, revision, temp / "kept"};
};

TEST_F(GridStateTest, TheNextRunCountsWhatWasDecidedInTheLayoutKeptAtTheEnd) {
  must(grid.prepare({}, {}));
  decide(1, catalog::CullState::pick);
  grid.keep();
  EXPECT_EQ(counts_at_next_launch(), counts_dto({{2, 1, 0, 0}}));
}

// The library's drive went and came back without the verdict given meanwhile. The next verdict
// raises the catalog's revision to the very number that the layout patched with the lost one
// came to: that layout shows a catalog that never was, and is neither patched nor kept.
TEST_F(GridStateTest, ALayoutPatchedWithCommitsThatWereLostIsNeitherPatchedNorKept) {
  must(grid.prepare({}, {}));
  grid.keep();
  const Path reached = temp / "reached.sqlite";
  must((**library::Writer::lock(state)).execute("VACUUM INTO ?1", reached.string()));
  decide(1, catalog::CullState::reject);

  catalog::CatalogConnection writer = must(catalog::open_catalog_leased(state.lease()));
  testing::restore_into(writer, reached);
  ASSERT_TRUE(state.reconnect(state.lease(), std::move(writer)));
  decide(2, catalog::CullState::pick);
  grid.keep();

  const CountsDto as_stored = counts_dto({{2, 1, 0, 0}});
  EXPECT_EQ(must(grid.prepare({}, {})).counts, as_stored);
  EXPECT_EQ(counts_at_next_launch(), as_stored);
}

// Two copies of one library whose catalog files can't be looked at go by the same name, and have
// drifted apart by as many changes: neither takes the other's kept layout.
TEST_F(GridStateTest, ACopyOfTheSameNameWhoseFileCannotBeLookedAtKeepsToItsOwnLayout) {
  const Path reached = temp / "reached.sqlite";
  must((**library::Writer::lock(state)).execute("VACUUM INTO ?1", reached.string()));
  catalog::CatalogConnection copy = testing::create_library(temp / "copy");
  testing::restore_into(copy, reached);
  must(copy.execute("UPDATE images SET cull = ?2 WHERE id = ?1", 2, catalog::CullState::reject));

  const files::Interceptor unseen([&](const files::DiskCall& call) -> IoResult<void> {
    if (call.op == files::DiskOp::stat && call.path().filename() == catalog::catalog_file_name) {
      return fail(IoError::from_errno(EIO));
    }
    return {};
  });
  catalog::CatalogConnection reopened = must(catalog::open_catalog_leased(state.lease()));
  state.let_go(state.replace(std::move(reopened)));
  decide(1, catalog::CullState::pick);
  must(grid.prepare({}, {}));
  grid.keep();
  const std::string name = state.catalog_name();

  state.let_go(state.replace(std::move(copy)));
  ASSERT_EQ(state.catalog_name(), name) << "the copy goes by its own name";
  EXPECT_EQ(counts_at_next_launch(), counts_dto({{2, 0, 0, 1}}));
}

}  // namespace
}  // namespace vorlen::browse
