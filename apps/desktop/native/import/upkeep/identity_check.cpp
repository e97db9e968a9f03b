#include "native/import/upkeep/identity_check.h"

#include "base/log.h"
#include "base/uuid.h"
#include "catalog/roots/folder_identity.h"
#include "catalog/roots/identity_backfill.h"
#include "native/bridge/reporting.h"
#include "native/import/jobs/import_jobs.h"
#include "native/library/catalog_state.h"

namespace vorlen::identity_check {
namespace {

namespace backfill = catalog::identity_backfill;
using import_ipc::CheckState;
using import_ipc::phase::IdentityCheck;

constexpr auto import_poll = std::chrono::milliseconds(100);

}  // namespace

class IdentityWorker::Run {
 public:
  // Of the library that `opened` is of, which is let go of here: each step opens its own.
  Run(IdentityWorker& worker, const catalog::CatalogConnection& opened,
      const CancellationToken& superseded)
      : worker_(worker),
        library_(opened.lease()),
        closing_(opened.lease()->closing()),
        superseded_(superseded) {}

  SqlResult<void> check() {
    backfill::Options options;
    options.may_proceed = [this] { return may_proceed(); };
    options.progress = std::bind_front(&Run::publish, this, CheckState::running);
    const backfill::WithCatalog with_catalog = std::bind_front(&Run::with_catalog, this);
    // By the fingerprints that were recorded before this run, which only the photos' own files
    // match.
    if (wait_for_turn()) (void)TRY(catalog::record_folder_identities(with_catalog));
    while (wait_for_turn()) {
      std::uint64_t pending = 0;
      TRY(with_catalog([&](sqlite::Connection& db) -> SqlResult<void> {
        pending = TRY(backfill::count_pending(db));
        return {};
      }));
      if (pending == 0) break;
      if (!total_) total_ = pending;
      publish(CheckState::running, {});

      const backfill::BackfillReport report = TRY(backfill::run(with_catalog, options));
      if (!report.paused) {
        publish(report.root_unavailable == 0 ? CheckState::finished : CheckState::paused, report);
        break;
      }
      options.resume_after = report.resume_after;
      done_before_ += report.fingerprinted + report.unreadable;
      unreadable_before_ += report.unreadable;
    }
    return {};
  }

  // Ends what was shown of a check that failed, which would otherwise seem to run on. One whose
  // library was left meanwhile has simply ended.
  void end_failed(const sqlite::Error& error) {
    if (!is_current()) return;
    log_line("the check of the originals failed: {}", error.message);
    if (total_) publish(CheckState::failed, {});
  }

 private:
  bool is_current() const {
    return !is_left_ && !superseded_.is_cancelled() && !closing_.is_cancelled();
  }

  // On a connection of the library's own for `work` alone: none is held while an original is read,
  // which may wait for a drive long after the library was left.
  SqlResult<void> with_catalog(const std::function<SqlResult<void>(sqlite::Connection&)>& work) {
    std::optional<catalog::CatalogConnection> db =
        TRY(worker_.app_.state<library::CatalogState>().open_worker());
    if (!db || db->lease() != library_.lock()) {
      is_left_ = true;  // Perhaps before the switch has told it.
      return fail(sqlite::Error{0, "the library was left"});
    }
    return work(*db);
  }
  bool may_proceed() const {
    return is_current() && worker_.app_.state<import_ipc::ImportJobs>().is_idle();
  }

  // Answers false when this run's time is over.
  bool wait_for_turn() const {
    while (is_current() && !may_proceed()) closing_.wait_for(import_poll);
    return is_current();
  }

  void publish(CheckState state, const backfill::BackfillReport& report) {
    const IdentityCheck phase{state, done_before_ + report.fingerprinted + report.unreadable,
                              *total_,
                              unreadable_before_ + report.unreadable + report.root_unavailable};
    const auto shared = worker_.state_.lock();
    if (!is_current()) return;
    shared->progress = {id_, import::ImportJobKind::identity_check, ++seq_, phase};
    worker_.app_.emit(*shared->progress);
  }

  IdentityWorker& worker_;
  std::weak_ptr<const catalog::CatalogLease> library_;
  CancellationToken closing_;
  CancellationToken superseded_;
  bool is_left_ = false;
  std::string id_ = "identity-check-" + Uuid::v4().text();
  std::uint64_t seq_ = 0;
  std::optional<std::uint64_t> total_;
  std::uint64_t done_before_ = 0;  // In the stretches before the last pause.
  std::uint64_t unreadable_before_ = 0;
};

void IdentityWorker::start() {
  const auto state = state_.lock();
  std::exchange(state->current, CancellationToken()).cancel();
  if (auto last = std::exchange(state->progress, std::nullopt)) {
    last->seq = last->seq.value + 1;
    last->phase = IdentityCheck{.state = CheckState::finished};
    app_.emit(*last);
  }

  // The next opening of the library starts another after a run that fails.
  (void)reported::spawn_detached("identity-check", std::nullopt, [this, token = state->current] {
    std::optional<Run> run;
    if (auto db = app_.state<library::CatalogState>().open_worker(); db && *db) {
      run.emplace(*this, **db, token);
    }
    if (!run) return;
    if (const SqlResult<void> checked = run->check(); !checked) run->end_failed(checked.error());
  });
}

}  // namespace vorlen::identity_check
