#include "preview/scheduler/upgrades.h"

#include <future>

#include "preview/extract.h"
#include "preview/gates/worker_permit.h"
#include "preview/scheduler/background_place.h"
#include "preview/store/generate.h"

namespace vorlen::preview {
namespace {

using Kind = SchedulerError::Kind;

// How soon a wait for a folder sees its run cancelled.
constexpr auto cancel_slice = std::chrono::milliseconds(10);

// Develops one photo and keeps the result. It owns all that it uses, since it may go on on the
// original's drive after the run gave up on it.
struct Development {
  PendingUpgrade entry;
  files::RootHandle root;
  PreviewStore store;
  UpgradeBacklog backlog;
  CancellationToken cancel;
  SamePhoto same_photo;

  SchedulerResult<void> run() const {
    const auto original = TRY(files::PinnedSource::pin(*root, entry.relative_path));
    // Changed elsewhere since its first preview, which would stand beside one of the new file. The
    // backlog serves every copy of the library, whose originals may carry other times: only the
    // catalog's own stamp of the previews tells.
    const files::ContentStamp identity = TRY(original.identity());
    if (identity != entry.identity && TRY(store.source_changed(entry.uid, identity))) {
      // Another photo under its name leaves its previews as they are, and is developed as none.
      if (same_photo && !same_photo(entry, original.file())) return fail(Kind::not_at_its_path);
      TRY(store.forget_changed_source(entry.uid));
      return fail(Kind::source_changed);
    }

    const PreviewResult<Preview> preview =
        develop_once(store, entry.uid, original, identity, cancel);
    // No attempt would ever do better, so the first preview is all that this photo gets.
    if (!preview && preview.error().is_too_large()) return backlog.complete(entry);
    if (!preview) return fail(preview.error());
    if (cancel.is_cancelled()) return fail(Kind::cancelled);

    TRY(keep_raw_variant(store, entry.uid, preview->jpeg, cancel));
    return backlog.complete(entry);
  }
};

struct UpgradeRun {
  const UpgradeBacklog& backlog;
  const PreviewStore& store;
  const files::LibraryRoots& roots;
  const BelongsToLibrary& belongs;
  const CullingActivity& culling;
  const CancellationToken& cancel;
  const Observer& observer;
  Duration read_limit;
  const SamePhoto& same_photo;

  SchedulerResult<std::vector<UpgradeOutcome>> run() const {
    std::vector<UpgradeOutcome> outcomes;
    std::vector<UpgradeBacklog::Row> page = TRY(backlog.pending_after(0));
    while (!page.empty()) {
      const std::vector<bool> ours = belongs(page);
      for (std::size_t at = 0; at < page.size(); ++at) {
        const UpgradeBacklog::Row& row = page[at];
        if (at >= ours.size() || !ours[at]) continue;
        std::optional<SchedulerResult<void>> result = upgrade_in_turn(row.upgrade);
        if (!result) return outcomes;
        TRY(settle(row.upgrade, *result));
        outcomes.push_back({row.upgrade.uid, std::move(*result)});
      }
      page = TRY(backlog.pending_after(page.back().rowid));
    }
    return outcomes;
  }

  // Nothing when the run is cancelled before the entry's turn comes.
  std::optional<SchedulerResult<void>> upgrade_in_turn(const PendingUpgrade& entry) const {
    wait_for_its_folder(entry);
    const std::optional<WorkerPermit> permit = wait_for_quiet_turn();
    if (!permit) return std::nullopt;
    const Completion completed = observe(observer, entry.relative_path);
    SchedulerResult<void> result = upgrade(entry);
    completed(result.has_value(), cancel.is_cancelled());
    return result;
  }

  // A let-go folder that opens again on a slow drive is waited for before the permit, which the
  // wait would keep from the first pass: until it opens, or its opening's limit passes.
  void wait_for_its_folder(const PendingUpgrade& entry) const {
    const auto told = std::make_shared<std::promise<void>>();
    std::future<void> opened = told->get_future();
    const files::SourceResult<files::RootHandle> root = roots.get_or_open(
        entry.root_id,
        [told](const files::SourceResult<files::RootHandle>&) { told->set_value(); });
    if (root || root.error().kind != files::SourceGuardError::Kind::root_not_answering) return;
    while (opened.wait_for(cancel_slice) != std::future_status::ready && !cancel.is_cancelled()) {}
  }

  // Holds no permit while the user is culling, who may have begun again by the time it has one.
  std::optional<WorkerPermit> wait_for_quiet_turn() const {
    while (culling.wait_until_idle(cancel)) {
      std::optional<WorkerPermit> permit = WorkerPermit::acquire_cancel(cancel);
      if (!culling.is_active()) return permit;
    }
    return std::nullopt;
  }

  SchedulerResult<void> upgrade(const PendingUpgrade& entry) const {
    if (TRY(is_developed_already(entry))) return backlog.complete(entry);
    files::RootHandle root = TRY(root_of(roots, entry.root_id));
    // The folders of the next library take the place of these only once the run is cancelled.
    if (cancel.is_cancelled()) return fail(Kind::cancelled);
    // By its whole path: a drive mounted inside the folder holds what lies on it.
    const files::DriveRef drive = files::drive_of(*root, entry.relative_path);
    std::optional<BackgroundPlace> place = BackgroundPlace::take(drive, cancel);
    if (!place) return fail(cancel.is_cancelled() ? Kind::cancelled : Kind::drive_not_answering);
    std::optional<SchedulerResult<void>> developed = drive->call(
        read_limit,
        [development = Development{entry, std::move(root), store, backlog, cancel, same_photo},
         place = std::move(place)]() mutable {
          SchedulerResult<void> done = development.run();
          place.reset();
          return done;
        },
        &cancel);
    if (developed) return std::move(*developed);
    return fail(cancel.is_cancelled() ? Kind::cancelled : Kind::drive_not_answering);
  }

  // The loupe may have asked for the photo developed, from the very original that was queued,
  // before its turn came here: that is the preview that this would make again.
  StoreResult<bool> is_developed_already(const PendingUpgrade& entry) const {
    const PreviewKey developed{entry.uid, PreviewKind::full, PreviewVariant::raw};
    if (!store.has(developed) || !TRY(store.source_is(entry.uid, entry.identity))) return false;
    if (store.has(developed.as(PreviewKind::thumb))) return true;
    return TRY(derive_thumb_from_full_variant(store, entry.uid, PreviewVariant::raw)).has_value();
  }

  // Tells the backlog of a failure. A photo that has gone needs no upgrade, which is a success.
  SchedulerResult<void> settle(const PendingUpgrade& entry, SchedulerResult<void>& result) const {
    if (result || result.error().is_cancelled() || is_root_offline(result.error()) ||
        result.error().kind == Kind::drive_not_answering ||
        result.error().kind == Kind::not_at_its_path) {
      return {};
    }
    if (result.error().kind == Kind::source_changed) return backlog.complete(entry);
    if (!result.error().is_removed()) return backlog.record_failed_attempt(entry);
    result = {};
    return backlog.complete(entry);
  }

  static bool is_root_offline(const SchedulerError& error) {
    return error.source && error.source->kind == files::SourceGuardError::Kind::root_unavailable;
  }
};

}  // namespace

SchedulerResult<std::vector<UpgradeOutcome>> run_upgrades_observed(
    const UpgradeBacklog& backlog, const PreviewStore& store, const files::LibraryRoots& roots,
    const BelongsToLibrary& belongs, const CullingActivity& culling,
    const CancellationToken& cancel, const Observer& observer, Duration read_limit,
    const SamePhoto& same_photo) {
  return UpgradeRun{backlog, store,    roots,      belongs,   culling,
                    cancel,  observer, read_limit, same_photo}
      .run();
}

}  // namespace vorlen::preview
