#pragma once

#include "import/jobs/execute.h"
#include "preview/scheduler/initial_queue.h"
#include "testing/photo_files.h"
#include "testing/test_catalog.h"

namespace vorlen::testing {

// A library whose one root is the folder `photos`, as the environment of an import.
//
//   ImportRig rig;
//   rig.add_jpeg("day/a.jpg", "2024:06:01 10:00:00");
//   EXPECT_EQ(rig.run({.subfolder = "day"}).counts.imported, 1);
class ImportRig : public import::ImportEnv {
 public:
  TempDir photos;
  TestCatalog catalog;
  const std::int64_t root_id = catalog.add_root(photos.path());
  preview::InitialQueue previews;
  std::function<void()> on_change = [] {};

  sqlite::Connection& db() { return catalog.db; }
  Path add_jpeg(const Path& path, const std::string& taken = "") const;

  // These two fill in the root.
  import::PreparedImport prepared(import::ImportRequest request);
  import::ImportSummary run(import::ImportRequest request);

  bool with_catalog(const std::function<void(sqlite::Connection&)>& work) override;
  files::SourceResult<import::RootHandle> root_handle(std::int64_t id) override {
    if (id == root_id) return root_;
    return fail(files::SourceGuardError{files::SourceGuardError::Kind::root_unavailable});
  }
  preview::InitialQueue* preview_queue() override { return &previews; }
  std::optional<preview::QueuedLibrary> preview_library() override;
  void catalog_changed() override { on_change(); }

 private:
  import::RootHandle root_ = std::make_shared<files::Dir>(photos.dir());
  std::mutex catalog_mutex_;
};

}  // namespace vorlen::testing
