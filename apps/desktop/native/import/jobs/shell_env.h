#pragma once

#include "native/bridge/app.h"
#include "native/import/jobs/job_table.h"
#include "native/library/catalog_state.h"
#include "preview/scheduler/first_pass.h"

namespace vorlen::import_ipc {

// The application as an import sees it. It is bound to the library that is open when it is made:
// once that has been left, there is no catalog and no root, so no job can write into the next
// library.
class ShellEnv : public import::ImportEnv {
 public:
  explicit ShellEnv(App& app);

  bool with_catalog(const std::function<void(sqlite::Connection&)>& work) override;
  files::SourceResult<import::RootHandle> root_handle(std::int64_t root_id) override;
  preview::InitialQueue* preview_queue() override;
  std::optional<preview::QueuedLibrary> preview_library() override;
  void preview_queued(std::string_view uid) override;
  void previews_submitted(bool some_deferred) override;
  void copy_bytes_completed(std::uint64_t bytes) override;
  // What its copies have moved so far, stopping at the largest count rather than wrapping.
  std::uint64_t copied_bytes() const { return copied_bytes_.load(); }
  void catalog_changed() override;
  void original_taken_in(std::string_view uid) override;
  const Clock& clock() const override { return app_.clock(); }

 private:
  App& app_;
  library::CatalogState& catalog_;
  // Weak, so that a job never keeps its library from being opened again.
  std::weak_ptr<const catalog::CatalogLease> lease_;
  std::atomic<std::uint64_t> copied_bytes_ = 0;
};

// A `ShellEnv`, with hooks that send "job-progress".
JobHost shell_env_and_hooks(App& app);

}  // namespace vorlen::import_ipc
