#include "preview/scheduler/first_pass.h"

#include "preview/scheduler/background_place.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using Kind = SchedulerError::Kind;

constexpr std::array<Duration, 2> retry_pauses{250ms, 1s};
constexpr Duration pause_slice = 10ms;

// A preview that was asked for meanwhile is made already, and one more read of the original would
// only make it again. Its verdict tells what this pass would have learnt: whether a RAW wants an
// upgrade, which only this pass queues, and whether the file is damaged. A RAW's kept without a
// verdict is made again to learn that. Nothing when the original is to be read.
std::optional<SchedulerResult<InitialResult>> made_meanwhile(const InitialRequest& request,
                                                             const PreviewStore& store,
                                                             const UpgradeBacklog& backlog) {
  if (!store.has({request.uid, PreviewKind::full})) return std::nullopt;
  if (const std::optional<PreviewVerdict> verdict = store.verdict(request.uid)) {
    if (verdict->wants_upgrade) {
      if (auto queued = backlog.enqueue(
              {request.root_id, request.uid, request.relative_path, verdict->identity});
          !queued) {
        return fail(std::move(queued).error());
      }
    }
    return InitialResult{.upgrade_queued = verdict->wants_upgrade, .damaged = verdict->damaged};
  }
  if (request.kind != OriginalKind::raw) return InitialResult{};
  return std::nullopt;
}

// One try at a photo, which reads its original. It owns all that it uses, since it may go on on
// the original's drive after its caller gave up on it.
struct Attempt {
  InitialRequest request;
  files::RootHandle root;
  PreviewStore store;
  UpgradeBacklog backlog;
  CancellationToken cancel;
  bool is_last = false;
  IsThePhoto is_the_photo;

  SchedulerResult<InitialResult> run() const {
    if (cancel.is_cancelled()) return fail(Kind::cancelled);
    if (auto made = made_meanwhile(request, store, backlog)) return std::move(*made);
    const auto original = TRY(files::PinnedSource::pin(*root, request.relative_path));
    const files::ContentStamp identity = TRY(original.identity());
    // Another photo under its name is neither taken for an edit of it nor made its picture.
    if (is_the_photo && !is_the_photo(original.file(), identity)) {
      return fail(Kind::not_at_its_path);
    }
    // The photo's other previews show the original as it was, and the one made here would stand
    // beside them under the new stamp: they go first, as where a preview is made on demand.
    if (TRY(store.source_changed(request.uid, identity))) {
      TRY(store.forget_changed_source(request.uid));
    }
    const Preview preview = TRY(extract(original, identity));
    if (cancel.is_cancelled()) return fail(Kind::cancelled);

    // Queued first: once the preview exists, nothing would come back to queue it after a crash.
    TRY(queue_upgrade_if_wanted({identity, preview.needs_upgrade, preview.damaged}));
    if (StoreResult<void> kept = keep(preview, identity); !kept) {
      TRY(withdraw_upgrade_if_removed(kept.error(), {identity, preview.needs_upgrade, false}));
      return fail(kept.error());
    }
    return InitialResult{original.bytes_read(), {},
                         preview.size,          preview.source,
                         preview.needs_upgrade, preview.damaged};
  }

  SchedulerResult<void> queue_upgrade_if_wanted(const PreviewVerdict& verdict) const {
    if (!verdict.wants_upgrade) return {};
    return backlog.enqueue({request.root_id, request.uid, request.relative_path, verdict.identity});
  }

  // A photo that left its own catalog meanwhile had its backlog cleaned already, and nothing
  // would complete the entry just queued. One that is missing only from the catalog open now, as
  // after a switch, keeps it for its own.
  SchedulerResult<void> withdraw_upgrade_if_removed(const StoreError& failure,
                                                    const PreviewVerdict& verdict) const {
    if (!verdict.wants_upgrade || failure.kind != StoreError::Kind::removed ||
        !store.serves_open_catalog()) {
      return {};
    }
    return backlog.complete(
        {request.root_id, request.uid, request.relative_path, verdict.identity});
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

// The attempt, on the original's drive within `limit`, in one of the places there that are left
// to the background.
SchedulerResult<InitialResult> on_its_drive(Attempt attempt, Duration limit) {
  // By its whole path: a drive mounted inside the folder holds what lies on it.
  const files::DriveRef drive = files::drive_of(*attempt.root, attempt.request.relative_path);
  const CancellationToken cancel = attempt.cancel;
  const auto given_up = [&]() -> SchedulerResult<InitialResult> {
    if (cancel.is_cancelled()) return fail(Kind::cancelled);
    return fail(not_answering(drive));
  };
  std::optional<BackgroundPlace> place = BackgroundPlace::take(drive, cancel);
  if (!place) return given_up();
  std::optional<SchedulerResult<InitialResult>> result = drive->call(
      limit,
      [attempt = std::move(attempt), place = std::move(place)]() mutable {
        SchedulerResult<InitialResult> made = attempt.run();
        place.reset();
        return made;
      },
      &cancel);
  if (result) return std::move(*result);
  return given_up();
}

bool is_worth_retrying(const SchedulerError& error) {
  return !error.is_cancelled() && !error.is_removed() && error.kind != Kind::previously_failed &&
         error.kind != Kind::drive_not_answering && error.kind != Kind::not_at_its_path;
}

void pause(Duration length, const CancellationToken& cancel, const Clock& clock) {
  const Instant end = clock.now() + length;
  while (clock.now() < end && !cancel.is_cancelled()) clock.sleep_for(pause_slice);
}

}  // namespace

SchedulerResult<InitialResult> retry_initial(const InitialRequest& request,
                                             const PreviewStore& store,
                                             const UpgradeBacklog& backlog,
                                             const CancellationToken& cancel, const Clock& clock,
                                             Duration read_limit,
                                             const StillAtPath& still_at_path) {
  const Instant start = clock.now();
  std::optional<AtItsPath> at_its_path;  // Once the catalog has said.
  for (std::size_t retries = 0;; ++retries) {
    const bool is_last = retries == retry_pauses.size();
    SchedulerResult<InitialResult> result = [&]() -> SchedulerResult<InitialResult> {
      if (cancel.is_cancelled()) return fail(Kind::cancelled);
      if (auto made = made_meanwhile(request, store, backlog)) return std::move(*made);
      // Another file at the photo's path would be taken for an edit of it.
      if (!at_its_path) {
        AtItsPath said = still_at_path ? still_at_path(request) : AtItsPath{};
        if (said.answer == AtItsPath::Answer::not_known) return fail(not_answering(nullptr));
        at_its_path = std::move(said);
      }
      if (at_its_path->answer == AtItsPath::Answer::set_aside) return fail(Kind::not_at_its_path);
      files::RootHandle root = TRY(root_of(request.roots, request.root_id));
      return on_its_drive(
          {request, std::move(root), store, backlog, cancel, is_last, at_its_path->is_the_photo},
          read_limit);
    }();
    if (result) result->elapsed = clock.now() - start;
    if (result || is_last || !is_worth_retrying(result.error())) return result;
    pause(retry_pauses[retries], cancel, clock);
  }
}

}  // namespace vorlen::preview
