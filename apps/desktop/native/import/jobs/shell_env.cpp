/*
 * Gives a running import its access to the catalog, the roots and the preview pipeline of the
 * application. Catalog work passes through with_catalog, which compares the open library's lease
 * with the one taken at construction, so root_handle and preview_library come back empty-handed
 * once another library is open. The remaining calls pass news on to the application's shared
 * state.
 */
#include "native/import/jobs/shell_env.h"

#include "native/browse/previews/changed_originals.h"
#include "native/import/cards/eject.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/previews/preview_pipeline.h"
#include "native/library/catalog_revision.h"
#include "native/telemetry/performance.h"

namespace vorlen::import_ipc {

ShellEnv::ShellEnv(App& app)
    : app_(app), catalog_(app.state<library::CatalogState>()), lease_(catalog_.lease()) {}

// False means that `work` never ran. The writer stays locked while it runs, so the lease checked
// cannot give way to another halfway, and long work here holds up other writers.
bool ShellEnv::with_catalog(const std::function<void(sqlite::Connection&)>& work) {
  const auto writer = catalog_.lock();
  if (!*writer || (*writer)->lease() != lease_.lock()) return false;
  work(**writer);
  return true;
}

files::SourceResult<import::RootHandle> ShellEnv::root_handle(std::int64_t root_id) {
  // Of the library that the job serves; a folder that was let go is opened again without the
  // catalog held.
  std::optional<files::LibraryRoots> roots;
  // The result can be ignored, since `roots` stays empty when the work did not run.
  with_catalog([&](sqlite::Connection&) { roots = catalog_.roots().bound_to_current(); });
  if (!roots) return fail(files::SourceGuardError{files::SourceGuardError::Kind::root_unavailable});
  return roots->get(root_id);
}

// Borrowed from the application's state, so the caller must not free it.
preview::InitialQueue* ShellEnv::preview_queue() {
  return &app_.state<PreviewPipeline>().queue();
}

std::optional<preview::QueuedLibrary> ShellEnv::preview_library() {
  std::optional<preview::QueuedLibrary> library;
  with_catalog([&](sqlite::Connection&) {
    library.emplace(catalog_.roots().bound_to_current(), catalog_.catalog_name());
  });
  return library;
}

void ShellEnv::preview_queued(std::string_view uid) {
  if (const std::optional<std::string> job_id = app_.state<ImportJobs>().running_id()) {
    telemetry::performance::associate_thumbnail(*job_id, uid);
  }
}

void ShellEnv::previews_submitted(bool some_deferred) {
  auto& pipeline = app_.state<PreviewPipeline>();
  if (some_deferred) pipeline.note_deferred();
  pipeline.kick();
}

// Several threads may add at once: a failed exchange reloads `total` and the sum is worked out
// again. The test subtracts so that it cannot overflow itself: with a total 5 below the maximum
// and 10 more bytes, the total exceeds maximum - 10, and the maximum is stored.
void ShellEnv::copy_bytes_completed(std::uint64_t bytes) {
  std::uint64_t total = copied_bytes_.load();
  while (!copied_bytes_.compare_exchange_weak(
      total, total > std::numeric_limits<std::uint64_t>::max() - bytes
                 ? std::numeric_limits<std::uint64_t>::max()
                 : total + bytes)) {}
}

void ShellEnv::catalog_changed() {
  library::publish_catalog_changed(app_);
}

// As a hand-off's taking in ends: the previews show the file as it is, and it is no longer told
// as changed in another program.
void ShellEnv::original_taken_in(std::string_view uid) {
  image_protocol::renew_previews(app_, uid, image_protocol::OriginalNow::taken_in);
}

// Both hooks hold `app` by reference, so it must outlive the host. What is emitted is the progress
// that after_automatic_eject returns, not the one passed in.
JobHost shell_env_and_hooks(App& app) {
  return {std::make_shared<ShellEnv>(app),
          {.progress =
               [&app](const JobProgress& progress) {
                 app.emit(eject_ipc::after_automatic_eject(app, progress));
               },
           .finished = [&app] { app.state<PreviewPipeline>().kick(); }}};
}

}  // namespace vorlen::import_ipc
