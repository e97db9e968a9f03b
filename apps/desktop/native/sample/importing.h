#pragma once

#include <atomic>

#include "catalog/store/catalog_connection.h"
#include "import/env.h"
#include "import/jobs/prepare.h"
#include "native/library/boundary_error.h"
#include "native/sample/sample_service.h"
#include "preview/scheduler/first_pass.h"

// Bringing the installed pack into the open library: a root and a shoot of its own, catalogued in
// place by an ordinary import job that stays bound to the library it was started for.
namespace vorlen::sample_ipc {

// Imports the installed pack into the open library, and returns once its job has ended or had to
// be left. It sets `ready` or `existing_library` itself.
SampleResult<void> import_pack(App& app, const pack::PackRoot& pack);

namespace importing {

// Whether `db` is the catalog at `catalog`, in its normal mode.
bool matches(sqlite::Connection& db, const Path& catalog);

struct PreparedSample {
  import::PreparedImport registered;
  std::string shoot_uid;
  import::RootHandle shared_root;
  std::int64_t root_id = 0;
  files::Dir owned_root;  // For the library's table of open roots.
};

// Writes the sample root, its shoot and the job's record in one transaction. Nothing when `db` is
// not the library at `catalog` in its normal mode.
BoundaryResult<std::optional<PreparedSample>> prepare(sqlite::Connection& db,
                                                      const pack::PackRoot& pack,
                                                      const Path& catalog);

// The host of one sample import: the normal one, except that it reaches no catalog but its own
// library's, and no root but the sample's.
class SampleEnv final : public import::ImportEnv {
 public:
  SampleEnv(std::shared_ptr<import::ImportEnv> host, Path catalog,
            catalog::CatalogConnection worker)
      : host_(std::move(host)), catalog_(std::move(catalog)), worker_(std::move(worker)) {}

  bool with_catalog(const std::function<void(sqlite::Connection&)>& work) override;
  files::SourceResult<import::RootHandle> root_handle(std::int64_t root_id) override;
  preview::InitialQueue* preview_queue() override { return host_->preview_queue(); }
  std::optional<preview::QueuedLibrary> preview_library() override {
    return host_->preview_library();
  }
  void preview_queued(std::string_view uid) override { host_->preview_queued(uid); }
  void previews_submitted(bool some_deferred) override { host_->previews_submitted(some_deferred); }
  void copy_bytes_completed(std::uint64_t bytes) override { host_->copy_bytes_completed(bytes); }
  import::VolumeRules volume_detector() override { return host_->volume_detector(); }
  void catalog_changed() override { host_->catalog_changed(); }
  bool source_gone(const files::Dir& folder) override { return host_->source_gone(folder); }
  const Clock& clock() const override { return host_->clock(); }

  // Set once, by the prepare step.
  void set_prepared(import::record::JobId record, std::int64_t root_id, import::RootHandle root);
  // Ends the job's record as cancelled if it is unfinished, in the sample's own library even when
  // another one is open by now.
  SqlResult<void> cancel_record();

 private:
  std::shared_ptr<import::ImportEnv> host_;
  Path catalog_;
  std::atomic<bool> prepared_ = false;
  import::record::JobId record_ = 0;
  std::int64_t root_id_ = 0;
  import::RootHandle root_;
  std::mutex worker_mutex_;
  catalog::CatalogConnection worker_;
};

}  // namespace importing
}  // namespace vorlen::sample_ipc
