#include "native/import/previews/preview_pipeline.h"

#include <gmock/gmock.h>

#include "native/library/catalog_state.h"
#include "testing/must.h"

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

}  // namespace
}  // namespace vorlen::import_ipc
