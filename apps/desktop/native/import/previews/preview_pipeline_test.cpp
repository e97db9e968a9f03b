#include "native/import/previews/preview_pipeline.h"

#include <gmock/gmock.h>

#include <thread>

#include "catalog/store/open.h"
#include "native/library/catalog_state.h"
#include "testing/must.h"
#include "testing/temp_dir.h"
#include "testing/test_catalog.h"

namespace vorlen::import_ipc {
namespace {

// What waits for a first preview comes from the library that is being left; made after that, it
// would land in the next library's store, or find its folder gone.
TEST(PreviewPipeline, LeavingTheLibraryWithdrawsTheFirstPreviewsThatWait) {
  App app({});
  app.add_state<library::CatalogState>();
  PreviewPipeline pipeline(app);
  for (const char* uid : {"first", "second"})
    testing::must(pipeline.queue().submit({uid, "a.jpg", {}, 0, preview::OriginalKind::other}));
  pipeline.leave_library();
  EXPECT_TRUE(pipeline.queue().is_empty());
}

// The catalog says whether a photo that waits is still the one at its path. Where its query
// fails, as on a catalog that was opened again, the answer is not known, which holds the photo
// back, rather than "it is the photo", which would take any file found there; the reader is then
// opened afresh, after a pause that keeps every waiting photo from asking the catalog at once.
TEST(PreviewPipeline, ACatalogThatCannotBeAskedLeavesAWaitingPhotoNotKnown) {
  using Answer = preview::AtItsPath::Answer;
  const testing::TempDir temp;
  App app({});
  auto& catalog = app.add_state<library::CatalogState>();
  catalog::CatalogConnection db = testing::create_library(temp / "library");
  const testing::CatalogRows rows(db, temp / "photos");
  const testing::Added photo = rows.add_photo({.path = "a.jpg"});
  const testing::Added aside = rows.add_photo({.path = "b.jpg"});
  testing::must(db.execute("UPDATE images SET set_aside = 1 WHERE id = ?1", aside.id));
  const auto root_id =
      testing::must(db.one<std::int64_t>("SELECT root_id FROM images WHERE id = ?1", photo.id));
  catalog.let_go(catalog.replace(std::move(db)));
  PreviewPipeline pipeline(app);
  const auto answer = [&](const testing::Added& added) {
    return pipeline
        .is_still_at_path(
            {added.uid, "a.jpg", {}, root_id, preview::OriginalKind::other, catalog.catalog_name()})
        .answer;
  };
  EXPECT_EQ(answer(photo), Answer::is_there);
  EXPECT_EQ(answer(aside), Answer::set_aside);

  catalog::CatalogConnection other = testing::must(catalog::open_catalog_leased(catalog.lease()));
  testing::must(other.execute("ALTER TABLE cameras RENAME TO cameras_away"));
  EXPECT_EQ(answer(photo), Answer::not_known);
  testing::must(other.execute("ALTER TABLE cameras_away RENAME TO cameras"));
  EXPECT_EQ(answer(photo), Answer::not_known) << "asked again at once";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(answer(photo), Answer::is_there) << "the failed reader was kept";
  pipeline.leave_library();
}

}  // namespace
}  // namespace vorlen::import_ipc
