#include "preview/scheduler/initial_queue.h"

#include <algorithm>
#include <set>

#include "base/parallel.h"
#include "base/scope_exit.h"
#include "preview/gates/worker_permit.h"

namespace vorlen::preview {

SchedulerResult<void> InitialQueue::submit(InitialRequest request) {
  TRY(check_photo_names(request.uid, request.relative_path));
  auto state = state_.lock();
  if (const auto running = state->running.find(request.uid); running != state->running.end()) {
    if (running->second.may_be_withdrawn) running->second.deferred = std::move(request);
    return {};
  }
  if (const auto earlier = state->places.extract(request.uid))
    state->waiting.erase(earlier.mapped());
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
  state->places.clear();
  for (auto& [uid, running] : state->running) running.deferred.reset();
}

void InitialQueue::State::withdraw_if(const std::function<bool(const InitialRequest&)>& leaves) {
  std::erase_if(waiting, [&](const auto& entry) {
    const bool leaving = leaves(entry.second.request);
    if (leaving) places.erase(entry.second.request.uid);
    return leaving;
  });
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
                                                const CancellationToken& cancel) {
  Guarded<std::vector<InitialOutcome>> outcomes;
  const std::size_t threads = std::clamp<std::size_t>(workers, 1, WorkerPermit::limit);
  parallel_for(threads, threads, [&](std::size_t) { work(store, backlog, cancel, outcomes); });
  return outcomes.exchange({});
}

void InitialQueue::work(const PreviewStore& store, const UpgradeBacklog& backlog,
                        const CancellationToken& cancel,
                        Guarded<std::vector<InitialOutcome>>& outcomes) {
  while (!cancel.is_cancelled()) {
    std::optional<Entry> entry = take_next();
    if (!entry) return;
    if (entry->is_withdrawn()) {
      finish_active(*entry, false);
      continue;
    }
    const CancellationToken token = entry->own_token.value_or(cancel);
    const std::optional<WorkerPermit> permit = WorkerPermit::acquire_cancel(token);
    if (!permit) {
      // The wait was given up, and the next entry's may be too; the other workers go on.
      entry->is_withdrawn() ? finish_active(*entry, false) : put_back(std::move(*entry));
      return;
    }

    bool succeeded = false;
    const ScopeExit finish([&] { finish_active(*entry, succeeded); });
    const Completion completed = observe(observer(), entry->request.relative_path);
    auto result = retry_initial(entry->request, store, backlog, token, clock_);
    succeeded = result.has_value();
    completed(succeeded, token.is_cancelled());
    outcomes.lock()->push_back({entry->request.uid, std::move(result)});
  }
}

std::optional<InitialQueue::Entry> InitialQueue::take_next() {
  auto state = state_.lock();
  if (state->waiting.empty()) return std::nullopt;
  Entry entry = std::move(state->waiting.extract(state->waiting.begin()).mapped());
  state->places.erase(entry.request.uid);
  state->running[entry.request.uid] = {.may_be_withdrawn = entry.own_token.has_value()};
  return entry;
}

void InitialQueue::put_back(Entry entry) {
  auto state = state_.lock();
  std::optional<InitialRequest> deferred = state->stop_running(entry.request.uid);
  deferred ? state->push(std::move(*deferred)) : state->insert(std::move(entry));
}

void InitialQueue::finish_active(const Entry& entry, bool succeeded) {
  auto state = state_.lock();
  std::optional<InitialRequest> deferred = state->stop_running(entry.request.uid);
  if (deferred && (!succeeded || entry.is_withdrawn())) state->push(std::move(*deferred));
}

std::size_t InitialQueue::len() const {
  return state_.lock()->waiting.size();
}

bool InitialQueue::has_live_work() const {
  const auto state = state_.lock();
  return std::ranges::any_of(state->waiting,
                             [](const auto& waiting) { return !waiting.second.own_token; });
}

void InitialQueue::set_observer(Observer observer) {
  auto installed = observer_.lock();
  if (!*installed) *installed = std::move(observer);
}

SchedulerResult<void> InitialQueue::State::admit(InitialRequest request,
                                                 std::optional<CancellationToken> token) {
  if (waiting.size() >= capacity) return fail(SchedulerError::Kind::queue_full);
  push(std::move(request), std::move(token));
  return {};
}

void InitialQueue::State::push(InitialRequest request, std::optional<CancellationToken> token) {
  const Place place{-request.priority, next_sequence++};
  insert({place, std::move(request), std::move(token)});
}

void InitialQueue::State::insert(Entry entry) {
  const Place place = entry.place;
  places[entry.request.uid] = place;
  waiting.emplace(place, std::move(entry));
}

std::optional<InitialRequest> InitialQueue::State::stop_running(const std::string& uid) {
  return std::move(running.extract(uid).mapped().deferred);
}

}  // namespace vorlen::preview
