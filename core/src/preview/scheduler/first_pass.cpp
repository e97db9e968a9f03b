#include "preview/scheduler/first_pass.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using Kind = SchedulerError::Kind;

constexpr std::array<Duration, 2> retry_pauses{250ms, 1s};
constexpr Duration pause_slice = 10ms;

// One try at a photo.
struct Attempt {
  const InitialRequest& request;
  const PreviewStore& store;
  const UpgradeBacklog& backlog;
  const CancellationToken& cancel;
  bool is_last = false;

  SchedulerResult<InitialResult> run() const {
    if (cancel.is_cancelled()) return fail(Kind::cancelled);
    // A preview that was asked for meanwhile is made already, and one more read of the original
    // would only make it again. Its verdict tells what this pass would have learnt: whether a RAW
    // wants an upgrade, which only this pass queues, and whether the file is damaged. A RAW's kept
    // without a verdict is made again to learn that.
    if (store.has({request.uid, PreviewKind::full})) {
      if (const std::optional<PreviewVerdict> verdict = store.verdict(request.uid)) {
        TRY(queue_upgrade_if_wanted(*verdict));
        return InitialResult{.upgrade_queued = verdict->wants_upgrade, .damaged = verdict->damaged};
      }
      if (request.kind != OriginalKind::raw) return InitialResult{};
    }
    const auto original = TRY(files::PinnedSource::pin(*request.root, request.relative_path));
    const files::ContentStamp identity = TRY(original.identity());
    // The photo's other previews show the original as it was, and the one made here would stand
    // beside them under the new stamp: they go first, as where a preview is made on demand.
    if (TRY(store.source_changed(request.uid, identity))) {
      TRY(store.forget_changed_source(request.uid));
    }
    const Preview preview = TRY(extract(original, identity));
    if (cancel.is_cancelled()) return fail(Kind::cancelled);

    // Queued first: once the preview exists, nothing would come back to queue it after a crash.
    TRY(queue_upgrade_if_wanted({identity, preview.needs_upgrade, preview.damaged}));
    TRY(keep(preview, identity));
    return InitialResult{original.bytes_read(), {},
                         preview.size,          preview.source,
                         preview.needs_upgrade, preview.damaged};
  }

  SchedulerResult<void> queue_upgrade_if_wanted(const PreviewVerdict& verdict) const {
    if (!verdict.wants_upgrade) return {};
    return backlog.enqueue({request.root_id, request.uid, request.relative_path, verdict.identity});
  }

  SchedulerResult<Preview> extract(const files::PinnedSource& original,
                                   const files::ContentStamp& identity) const {
    if (TRY(store.failed_source_matches(request.uid, identity))) {
      return fail(Kind::previously_failed);
    }
    PreviewResult<Preview> preview = extract_preview(original, full_long_edge, cancel);
    if (preview) return std::move(*preview);
    if (is_last && preview.error().is_permanent() && !cancel.is_cancelled()) {
      TRY(store.record_failed_source(request.uid, identity));
    }
    return fail(preview.error());
  }

  StoreResult<void> keep(const Preview& preview, const files::ContentStamp& identity) const {
    TRY(store.write({request.uid, PreviewKind::full}, preview.jpeg, cancel));
    // A thumb that is missing is derived from the full preview when it is asked for.
    if (preview.thumb) (void)store.write({request.uid, PreviewKind::thumb}, *preview.thumb, cancel);
    TRY(store.record_source(request.uid, identity));
    return store.clear_failed_source(request.uid);
  }
};

bool is_worth_retrying(const SchedulerError& error) {
  return !error.is_cancelled() && !error.is_removed() && error.kind != Kind::previously_failed;
}

void pause(Duration length, const CancellationToken& cancel, const Clock& clock) {
  const Instant end = clock.now() + length;
  while (clock.now() < end && !cancel.is_cancelled()) clock.sleep_for(pause_slice);
}

}  // namespace

SchedulerResult<InitialResult> retry_initial(const InitialRequest& request,
                                             const PreviewStore& store,
                                             const UpgradeBacklog& backlog,
                                             const CancellationToken& cancel, const Clock& clock) {
  const Instant start = clock.now();
  for (std::size_t retries = 0;; ++retries) {
    const Attempt attempt{request, store, backlog, cancel, retries == retry_pauses.size()};
    SchedulerResult<InitialResult> result = attempt.run();
    if (result) result->elapsed = clock.now() - start;
    if (result || attempt.is_last || !is_worth_retrying(result.error())) return result;
    pause(retry_pauses[retries], cancel, clock);
  }
}

}  // namespace vorlen::preview
