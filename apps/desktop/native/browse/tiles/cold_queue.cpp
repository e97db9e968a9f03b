/*
 * Gives the one worker thread a turn for each job accepted, and a turn takes whichever job is
 * first when it comes, so that a late request overtakes those waiting.
 */
#include "native/browse/tiles/cold_queue.h"

namespace vorlen::tile_protocol {

bool ColdQueue::submit(ColdJob job) {
  std::vector<ColdJob> displaced;
  bool accepted = false;
  {
    const auto state = state_.lock();
    // Before the capacity check, so that a queue full of prefetches of other photos still has room
    // for this job.
    if (!job.prefetch) displaced = state->make_way_for(job.image_id);
    accepted = enqueue(*state, std::move(job));
  }
  for (ColdJob& cancelled : displaced) cancelled.run();
  return accepted;
}

bool ColdQueue::enqueue(State& state, ColdJob job) {
  // The turn is submitted under the caller's lock, so it cannot look for its job before the job is
  // in.
  if (state.waiting.size() >= capacity || !thread_.submit([this] { run_next(); })) return false;
  const auto place = job.prefetch ? state.waiting.end() : state.waiting.begin();
  state.waiting.insert(place, std::move(job));
  return true;
}

void ColdQueue::run_next() {
  Task run;
  {
    const auto state = state_.lock();
    if (state->waiting.empty()) return;  // The job that this turn was for has been displaced.
    state->current = std::move(state->waiting.front());
    state->waiting.pop_front();
    // Only `run` leaves: `current` keeps the token, through which `make_way_for` cancels the job
    // while it runs unlocked.
    run = std::move(state->current->run);
  }
  run();
  state_.lock()->current.reset();
}

std::vector<ColdJob> ColdQueue::State::make_way_for(std::int64_t image_id) {
  const auto gives_way = [&](const ColdJob& job) {
    return job.prefetch && job.image_id != image_id;
  };
  if (current && gives_way(*current)) current->cancel.cancel();

  std::vector<ColdJob> displaced;
  for (ColdJob& job : std::exchange(waiting, {})) {
    if (gives_way(job)) {
      job.cancel.cancel();
      displaced.push_back(std::move(job));
    } else {
      waiting.push_back(std::move(job));
    }
  }
  return displaced;
}

}  // namespace vorlen::tile_protocol
