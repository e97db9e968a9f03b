/*
 * Moves each photo's request between the `waiting`, `running` and `aside` maps of one locked
 * state, where `places` finds an entry that waits or is kept aside by its uid. A drain's workers
 * take the first entry that waits, run `retry_initial` on it without holding the lock, and then
 * end it, put it back or keep it aside for its drive. Each entry taken must leave `running`
 * through exactly one of `finish_active`, `put_back` and `keep_aside`. A request that comes for a
 * running photo may be held there as `deferred`, to join the line when that run ends.
 */
#include "preview/scheduler/initial_queue.h"

#include <algorithm>
#include <set>

#include "base/parallel.h"
#include "preview/gates/worker_permit.h"

namespace vorlen::preview {

SchedulerResult<void> InitialQueue::submit(InitialRequest request) {
  TRY(check_photo_names(request.uid, request.relative_path));
  auto state = state_.lock();
  if (const auto running = state->running.find(request.uid); running != state->running.end()) {
    // Only a resumed run can be cancelled on its own, so only then is the newer request held;
    // otherwise it is dropped, and the caller is still told of success.
    if (running->second.may_be_withdrawn) running->second.deferred = std::move(request);
    return {};
  }
  // Taken out before `admit` counts the entries, so that a full queue still accepts a newer
  // request for a photo it holds.
  if (const auto earlier = state->places.extract(request.uid)) state->erase(earlier.mapped());
  return state->admit(std::move(request), std::nullopt);
}

SchedulerResult<void> InitialQueue::submit_resume(InitialRequest request,
                                                  CancellationToken cancel) {
  TRY(check_photo_names(request.uid, request.relative_path));
  auto state = state_.lock();
  if (state->running.contains(request.uid) || state->places.contains(request.uid)) return {};
  return state->admit(std::move(request), cancel);
}

void InitialQueue::withdraw_waiting() {
  auto state = state_.lock();
  state->waiting.clear();
  state->aside.clear();
  state->places.clear();
  // What runs goes on, but a deferred request left here would join the line again when its run
  // ends.
  for (auto& [uid, running] : state->running) running.deferred.reset();
}

void InitialQueue::State::withdraw_if(const std::function<bool(const InitialRequest&)>& leaves) {
  const auto leaving = [&](const auto& entry) {
    const bool leaves_now = leaves(entry.second.request);
    // The uid is read while the entry still exists; a place left behind would make `submit_resume`
    // take the photo for one that waits.
    if (leaves_now) places.erase(entry.second.request.uid);
    return leaves_now;
  };
  std::erase_if(waiting, leaving);
  std::erase_if(aside, leaving);
  for (auto& [uid, run] : running) {
    if (run.deferred && leaves(*run.deferred)) run.deferred.reset();
  }
}

void InitialQueue::withdraw_photos(std::span<const std::string> uids) {
  const std::set<std::string_view> leaving(uids.begin(), uids.end());
  state_.lock()->withdraw_if(
      [&](const InitialRequest& request) { return leaving.contains(request.uid); });
}

void InitialQueue::withdraw_folder(std::int64_t root_id) {
  state_.lock()->withdraw_if(
      [&](const InitialRequest& request) { return request.root_id == root_id; });
}

std::vector<InitialOutcome> InitialQueue::drain(const PreviewStore& store,
                                                const UpgradeBacklog& backlog, std::size_t workers,
                                                const CancellationToken& cancel,
                                                Duration read_limit,
                                                const StillAtPath& still_at_path) {
  Drain drain{store, backlog, cancel, read_limit, still_at_path, {}};
  const std::size_t threads = std::clamp<std::size_t>(workers, 1, WorkerPermit::limit);
  // As many tasks as threads: each is one worker's whole loop, not one photo.
  parallel_for(threads, threads, [&](std::size_t) { work(drain); });
  return drain.outcomes.exchange({});
}

void InitialQueue::work(Drain& drain) {
  while (!drain.cancel.is_cancelled()) {
    std::optional<Entry> entry = take_next();
    if (!entry) return;
    if (entry->is_withdrawn()) {
      // Ends without an outcome, but a live request deferred meanwhile takes its turn.
      finish_active(*entry, false);
      continue;
    }
    // A resumed entry listens to its own token alone: cancelling the drain starts no further entry
    // but does not interrupt this one.
    const CancellationToken token = entry->own_token.value_or(drain.cancel);
    // Held while the original is read, and given back once that ends or is given up on: a drive
    // that hangs keeps none.
    std::optional<WorkerPermit> permit = WorkerPermit::acquire_cancel(token);
    if (!permit) {
      // The wait was given up, and the next entry's may be too; the other workers go on.
      entry->is_withdrawn() ? finish_active(*entry, false) : put_back(std::move(*entry));
      return;
    }

    // The observer is called on a copy and with no lock held, so it may itself submit to this
    // queue.
    const Completion completed = observe(observer(), entry->request.relative_path);
    // Entries of the catalogs open in turn may wait together: each keeps its own records.
    const PreviewStore store = entry->request.catalog.empty()
                                   ? drain.store
                                   : drain.store.for_catalog(entry->request.catalog);
    auto result = retry_initial(entry->request, store, drain.backlog, token, clock_,
                                drain.read_limit, drain.still_at_path);
    permit.reset();
    // A photo whose drive does not answer waits aside for it to answer again, and the worker goes
    // on with the others; a read given up on may still keep its preview meanwhile.
    if (!result && result.error().kind == SchedulerError::Kind::drive_not_answering &&
        !token.is_cancelled()) {
      // Reported as cancelled rather than failed, and no outcome is recorded, since the photo is
      // still to be made.
      completed(false, true);
      keep_aside(std::move(*entry), std::move(result.error().drive));
      continue;
    }
    const bool succeeded = result.has_value();
    completed(succeeded, token.is_cancelled());
    finish_active(*entry, succeeded);
    drain.outcomes.lock()->push_back({entry->request.uid, std::move(result)});
  }
}

// A request for the photo that came meanwhile is ready at once: the photo may have moved.
void InitialQueue::keep_aside(Entry entry, files::DriveRef drive) {
  auto state = state_.lock();
  std::optional<InitialRequest> deferred = state->stop_running(entry.request.uid);
  if (deferred) return state->push(std::move(*deferred));
  // `take_next` removed the old place, so the new one is recorded again: a later `submit` can then
  // find and replace the entry.
  entry.place = {-entry.request.priority, state->next_sequence++};
  entry.kept_for = std::move(drive);
  state->places[entry.request.uid] = entry.place;
  state->aside.emplace(entry.place, std::move(entry));
}

std::size_t InitialQueue::wake_all() {
  return state_.lock()->wake_if([](const Entry&) { return true; });
}

std::size_t InitialQueue::wake_answering(bool unknown_too) {
  return state_.lock()->wake_if([unknown_too](const Entry& entry) {
    return entry.kept_for ? entry.kept_for->is_answering() : unknown_too;
  });
}

std::optional<InitialQueue::Entry> InitialQueue::take_next() {
  auto state = state_.lock();
  if (state->waiting.empty()) return std::nullopt;
  Entry entry = std::move(state->waiting.extract(state->waiting.begin()).mapped());
  state->places.erase(entry.request.uid);
  // Leaves `places` and enters `running` under one lock, so no submit can find the photo in
  // neither and queue it twice.
  state->running[entry.request.uid] = {.may_be_withdrawn = entry.own_token.has_value()};
  return entry;
}

void InitialQueue::put_back(Entry entry) {
  auto state = state_.lock();
  std::optional<InitialRequest> deferred = state->stop_running(entry.request.uid);
  // `insert` keeps the entry's old place, and so its turn; a deferred request replaces it and is
  // numbered anew.
  deferred ? state->push(std::move(*deferred)) : state->insert(std::move(entry));
}

void InitialQueue::finish_active(const Entry& entry, bool succeeded) {
  auto state = state_.lock();
  std::optional<InitialRequest> deferred = state->stop_running(entry.request.uid);
  // After a run that succeeded and was not withdrawn, the deferred request is dropped, as the
  // preview is made.
  if (deferred && (!succeeded || entry.is_withdrawn())) state->push(std::move(*deferred));
}

std::size_t InitialQueue::len() const {
  const auto state = state_.lock();
  return state->waiting.size() + state->aside.size();
}

std::size_t InitialQueue::ready() const {
  return state_.lock()->waiting.size();
}

std::size_t InitialQueue::kept_aside() const {
  return state_.lock()->aside.size();
}

bool InitialQueue::has_live_work() const {
  const auto state = state_.lock();
  const auto is_live = [](const auto& waiting) { return !waiting.second.own_token; };
  return std::ranges::any_of(state->waiting, is_live) || std::ranges::any_of(state->aside, is_live);
}

void InitialQueue::set_observer(Observer observer) {
  auto installed = observer_.lock();
  if (!*installed) *installed = std::move(observer);
}

SchedulerResult<void> InitialQueue::State::admit(InitialRequest request,
                                                 std::optional<CancellationToken> token) {
  // Only new requests are measured against the capacity. Those put back, woken or deferred go
  // round it, as they were accepted before.
  if (waiting.size() + aside.size() >= capacity) return fail(SchedulerError::Kind::queue_full);
  push(std::move(request), std::move(token));
  return {};
}

void InitialQueue::State::push(InitialRequest request, std::optional<CancellationToken> token) {
  // Maps sort ascending, so the priority is negated: priority 1 with number 9 gives {-1, 9}, which
  // runs before {0, 2}.
  const Place place{-request.priority, next_sequence++};
  insert({place, std::move(request), std::move(token)});
}

void InitialQueue::State::insert(Entry entry) {
  const Place place = entry.place;
  // Recorded before the entry, and its uid with it, is moved away.
  places[entry.request.uid] = place;
  waiting.emplace(place, std::move(entry));
}

void InitialQueue::State::erase(Place place) {
  // Sequence numbers are not shared between entries, so a place lies in one of the two maps at
  // most.
  if (waiting.erase(place) == 0) aside.erase(place);
}

// Woken in the order they were kept aside, and behind every entry that waits already.
std::size_t InitialQueue::State::wake_if(const std::function<bool(const Entry&)>& wakes) {
  std::size_t woken = 0;
  for (auto at = aside.begin(); at != aside.end();) {
    if (!wakes(at->second)) {
      ++at;
      continue;
    }
    // `at` steps on before the extraction invalidates the iterator to this entry.
    Entry entry = std::move(aside.extract(at++).mapped());
    entry.kept_for.reset();
    // A new number puts it behind those of its own priority; it still goes ahead of lower ones.
    entry.place = {-entry.request.priority, next_sequence++};
    insert(std::move(entry));
    ++woken;
  }
  return woken;
}

std::optional<InitialRequest> InitialQueue::State::stop_running(const std::string& uid) {
  // The uid must be running: otherwise the extracted node is empty and has no `mapped()` to read.
  return std::move(running.extract(uid).mapped().deferred);
}

}  // namespace vorlen::preview
