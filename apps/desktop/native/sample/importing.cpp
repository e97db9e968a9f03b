/*
 * Imports the installed pack into the open library as an ordinary job and waits for its end.
 * `import_pack` first settles what needs no job, then opens a second connection to the same
 * catalog, registers the job through `prepare_step` and polls it in `follow`. The user may switch
 * libraries meanwhile, so the catalog's path is taken once at the start and compared again before
 * and during the job. Code that holds both the catalog's lock and the service's takes the
 * catalog's first; the opposite order elsewhere could deadlock.
 */
#include "native/sample/importing.h"

#include <thread>

#include "catalog/roots/roots.h"
#include "catalog/roots/sample.h"
#include "import/jobs/record.h"
#include "import/jobs/register.h"
#include "native/import/jobs/core_errors.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/jobs/shell_env.h"
#include "native/library/catalog_state.h"
#include "native/sample/lifecycle.h"

namespace vorlen::sample_ipc {
namespace {

using library::CatalogState;
using namespace std::chrono_literals;

constexpr std::string_view label = "Sample shoot";

// The number of photos in the sample root, when it can be counted.
std::optional<std::int64_t> photos_in(sqlite::Connection& db, std::string_view root_uid) {
  // A failed query gives nothing instead of an error. `settle_before_job` compares the answer with
  // the full count, so an unknown number leads to a job, just as a partial import does.
  return db
      .one<std::int64_t>(
          "SELECT count(*) FROM images i JOIN roots r ON r.id = i.root_id WHERE r.uid = ?1",
          root_uid)
      .ok();
}

enum class Before { go_on, done };

// What can be settled before a job: another library, or one that holds the whole sample already.
SampleResult<Before> settle_before_job(App& app, sqlite::Connection& db, const pack::PackRoot& pack,
                                       const Path& catalog) {
  if (!importing::matches(db, catalog)) {
    mark(app, SamplePhase::existing_library);
    return Before::done;
  }
  const auto sample_root = TRY(catalog::sample::root(db, pack.root()).or_error(error()));
  // A root that holds fewer photos than the pack, as after an unfinished run, goes on to a job,
  // which `prepare` registers on the same root.
  if (!sample_root || photos_in(db, sample_root->uid) != pack::photo_count) return Before::go_on;
  TRY(pack.claim_owner(catalog, sample_root->uid).or_error(error()));
  // Set before `ready` is published, so that whoever sees that phase also finds the shoot.
  app.state<SampleService>().lock()->status.shoot_uid =
      catalog::sample::shoot_uid(sample_root->uid);
  publish(app, SamplePhase::ready);
  return Before::done;
}

BoundaryResult<import_ipc::PreparedStart> prepare_step(App& app, const pack::PackRoot& pack,
                                                       const Path& catalog,
                                                       importing::SampleEnv& env) {
  auto& state = app.state<CatalogState>();
  // Held through the whole step, so the library cannot be exchanged between the transaction in
  // `prepare` and the installing of its root.
  const auto writer = state.lock();
  if (!*writer) return fail(ImportErrorCode::no_catalog_open);
  std::optional<importing::PreparedSample> prepared =
      TRY(importing::prepare(**writer, pack, catalog));
  if (!prepared) {
    mark(app, SamplePhase::existing_library);  // Tells `import_pack` to end quietly.
    return fail(ImportErrorCode::no_catalog_open);
  }
  if (!prepared->registered.job) return fail(ImportErrorCode::import_catalog_failed);
  // Until this call `root_handle` refuses every root and `cancel_record` does nothing.
  env.set_prepared(*prepared->registered.job, prepared->root_id, prepared->shared_root);
  state.roots().install_root_id(prepared->root_id, std::move(prepared->owned_root));
  app.state<SampleService>().lock()->status.shoot_uid = prepared->shoot_uid;
  return import_ipc::PreparedStart{std::move(prepared->registered)};
}

bool is_other_library(App& app, const Path& catalog) {
  // With no library open the left side is empty and so differs from any path: a closed library
  // counts as another one.
  return current_catalog(app) != catalog;
}

// Follows the job until it ends, or until the library it belongs to is left.
SampleResult<void> follow(App& app, const std::string& job_id, importing::SampleEnv& env,
                          const Path& catalog) {
  auto& jobs = app.state<import_ipc::ImportJobs>();
  auto& service = app.state<SampleService>();
  // The job is cancelled twice, in the running jobs and in the catalog's own record. The record is
  // reached through the worker connection of `env`, which still points at the sample's library
  // after the user has left it.
  const auto abandon = [&] {
    (void)jobs.cancel(job_id);
    (void)env.cancel_record();
    mark(app, SamplePhase::existing_library);
  };
  for (;;) {
    if (is_other_library(app, catalog)) return abandon(), SampleResult<void>();
    // Runs again in each round while the flag is set. The loop still waits for the job to report
    // its end, since only then can its photos be taken out.
    if (service.cancel().is_set()) (void)jobs.cancel(job_id);
    const import_ipc::JobProgress progress = TRY(jobs.status(job_id).or_error(error()));
    // Asked a second time because the library may have changed while the status was read. Without
    // this, a failed job would have `remove_inner` work on the library that is open now, and a
    // completed one would show `ready` for it.
    if (is_other_library(app, catalog)) return abandon(), SampleResult<void>();
    namespace phase = import_ipc::phase;
    const import_ipc::JobPhase& now = progress.phase;
    if (std::holds_alternative<phase::Cancelled>(now) ||
        std::holds_alternative<phase::Failed>(now)) {
      (void)remove_inner(app);
      return fail(error());
    }
    // Unlike a cancelled or failed job, a paused or interrupted one keeps its photos and its
    // record; only this run ends.
    if (std::holds_alternative<phase::Paused>(now) ||
        std::holds_alternative<phase::Interrupted>(now)) {
      return fail(error());
    }
    if (std::holds_alternative<phase::Completed>(now)) {
      // A cancel may arrive when the job has just finished. The photos are complete then, but the
      // user asked to stop, so they are removed as after a cancelled job.
      if (service.cancel().is_set()) {
        (void)remove_inner(app);
        return fail(error());
      }
      mark(app, SamplePhase::ready);
      return {};
    }
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

SampleResult<void> import_pack(App& app, const pack::PackRoot& pack) {
  auto& service = app.state<SampleService>();
  const std::optional<Path> catalog = current_catalog(app);
  if (!catalog) return fail(error());
  // The run belongs to the library that was noted in the service. If another is open by now, the
  // run ends without an error and without touching it.
  if (service.lock()->catalog != catalog) {
    mark(app, SamplePhase::existing_library);
    return {};
  }

  // Taken under the lock and used after it: it lets the worker connection open the same catalog
  // even if the library is exchanged in between. `prepare` then notices the exchange.
  std::optional<catalog::CatalogConnection::Beside> beside;
  {
    const auto writer = app.state<CatalogState>().lock();
    if (!*writer) return fail(error());
    if (TRY(settle_before_job(app, **writer, pack, *catalog)) == Before::done) return {};
    beside = (*writer)->beside();
  }
  // Opened with the catalog lock let go, since an opening reads the catalog's disk.
  catalog::CatalogConnection worker =
      TRY(catalog::CatalogConnection::open_worker_beside(*beside).or_error(error()));
  publish(app, SamplePhase::importing);

  const import_ipc::JobHost host = import_ipc::shell_env_and_hooks(app);
  const auto env = std::make_shared<importing::SampleEnv>(host.env, *catalog, std::move(worker));
  const pack::PackRoot job_pack = TRY(root(app));
  const BoundaryResult<std::string> started = app.state<import_ipc::ImportJobs>().start_with(
      {env, host.hooks}, std::string(label),
      [&] { return prepare_step(app, job_pack, *catalog, *env); });
  if (!started) {
    // `prepare_step` has set this phase if the library changed, and its error code is then no real
    // failure.
    if (service.lock()->status.phase == SamplePhase::existing_library) return {};
    return fail(error());
  }
  service.lock()->job = *started;
  return follow(app, *started, *env, *catalog);
}

namespace importing {

bool matches(sqlite::Connection& db, const Path& catalog) {
  // A database without a file gives no path and so matches nothing. The mode is part of the test
  // because a library can keep its path while an upgrade's trial changes its mode.
  return catalog_file(db) == catalog && is_normal(db);
}

BoundaryResult<std::optional<PreparedSample>> prepare(sqlite::Connection& db,
                                                      const pack::PackRoot& pack,
                                                      const Path& catalog) {
  using Prepared = std::optional<PreparedSample>;
  const BoundaryError catalog_failed(ImportErrorCode::import_catalog_failed);
  // A cheap first test that spares opening the pack's folder for the wrong library. It is repeated
  // inside the transaction, where no other connection can write to the catalog any more.
  if (!matches(db, catalog)) return Prepared();
  files::Dir owned =
      TRY(files::open_root(pack.root()).or_error(BoundaryError(ImportErrorCode::root_unavailable)));
  // Two handles on one folder with separate lifetimes: the duplicate is shared by the job and its
  // `SampleEnv`, while `owned` goes to the library's table of open roots.
  const auto shared = std::make_shared<const files::Dir>(
      TRY(owned.duplicate().or_error(BoundaryError(ImportErrorCode::root_unavailable))));

  sqlite::Transaction transaction = TRY(db.begin_immediate().or_error(catalog_failed));
  if (!matches(db, catalog)) return Prepared();
  std::optional<catalog::sample::SampleRoot> sample_root =
      TRY(catalog::sample::root(db, pack.root()).or_error(catalog_failed));
  // A root from an earlier run is used again. The shoot's uid is derived from the root's, so a
  // second run computes the same uid and the `OR IGNORE` below keeps the existing shoot instead of
  // adding another.
  if (!sample_root) {
    const std::int64_t id = TRY(catalog::add_root_in(db, pack.root(), catalog::RootKind::import,
                                                     "Generated sample photos", std::nullopt)
                                    .or_error(catalog_failed));
    sample_root = catalog::sample::SampleRoot{
        id, TRY(db.one<std::string>("SELECT uid FROM roots WHERE id = ?1", id)
                    .or_error(catalog_failed))};
  }
  const std::string shoot = catalog::sample::shoot_uid(sample_root->uid);
  TRY(db.execute("INSERT OR IGNORE INTO shoots (uid, name, description) "
                 "VALUES (?1, 'Sample shoot', 'Generated sample photos')",
                 shoot)
          .or_error(catalog_failed));

  const import::ImportRequest request{sample_root->id, "",
                                      import::ShootGrouping::single(import::ExistingShoot{shoot})};
  import::PreparedImport registered = TRY(import_ipc::at_boundary(import::register_job(
      db, TRY(import_ipc::at_boundary(import::prepare_in(db, shared, request))), label,
      bridge::app_version)));
  // Claimed before the commit. If the claim fails, nothing is committed; if the commit fails, a
  // claim too many merely keeps the pack on the disk, whereas a missing one could let another
  // library's removal delete photos that this catalog lists.
  TRY(pack.claim_owner(catalog, sample_root->uid).or_error(catalog_failed));
  TRY(transaction.commit().or_error(catalog_failed));
  return Prepared(
      PreparedSample{std::move(registered), shoot, shared, sample_root->id, std::move(owned)});
}

bool SampleEnv::with_catalog(const std::function<void(sqlite::Connection&)>& work) {
  // Stays false both when the host runs no work and when the open library is not the sample's, so
  // the caller can tell that `work` was not done.
  bool ran = false;
  host_->with_catalog([&](sqlite::Connection& db) {
    if (!matches(db, catalog_)) return;
    ran = true;
    work(db);
  });
  return ran;
}

files::SourceResult<import::RootHandle> SampleEnv::root_handle(std::int64_t root_id) {
  // The acquire pairs with the release in `set_prepared`: a thread that reads true here also sees
  // the finished `root_id_` and `root_`.
  if (prepared_.load(std::memory_order_acquire) && root_id == root_id_) return root_;
  return fail(files::SourceGuardError{files::SourceGuardError::Kind::root_unavailable});
}

void SampleEnv::set_prepared(import::record::JobId record, std::int64_t root_id,
                             import::RootHandle root) {
  // A second call is ignored, because other threads may already be reading these fields without a
  // lock.
  if (prepared_.load(std::memory_order_acquire)) return;
  record_ = record;
  root_id_ = root_id;
  root_ = std::move(root);
  prepared_.store(true, std::memory_order_release);
}

SqlResult<void> SampleEnv::cancel_record() {
  if (!prepared_.load(std::memory_order_acquire)) return {};
  const std::scoped_lock lock(worker_mutex_);
  if (!matches(worker_, catalog_)) return {};
  sqlite::Transaction transaction = TRY(worker_.begin_immediate());
  // Read inside the write transaction, so the job cannot finish between the question and the
  // update. A completed or failed record keeps its state, and a missing one counts as finished.
  const std::optional<bool> unfinished = TRY(worker_.optional<bool>(
      "SELECT state IN ('waiting', 'running', 'paused', 'interrupted') FROM import_jobs "
      "WHERE id = ?1",
      record_));
  if (unfinished.value_or(false)) {
    TRY(import::record::finish(worker_, record_, import::record::JobState::cancelled));
  }
  return transaction.commit();
}

}  // namespace importing
}  // namespace vorlen::sample_ipc
