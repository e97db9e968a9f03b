/*
 * Merges equal events into counts and hands them out in small batches, oldest first. `record`
 * clears the occurrences so that equal events compare equal, and `drain` puts the total back; both
 * work under one lock.
 */
#include "native/telemetry/signals/counters.h"

#include <algorithm>

namespace vorlen::telemetry {
namespace {

// Once 64 different events wait, a new one is dropped, while those already waiting still count up.
constexpr std::size_t max_counts = 64;
constexpr std::size_t max_drained = 6;
constexpr std::uint64_t max_occurrences = 1'000'000;

}  // namespace

void Counters::record(EventInput event) {
  const std::uint64_t occurrences = event["occurrences"].as_u64().value_or(0);
  if (occurrences == 0) return;
  event.set_occurrences(0);
  const auto state = state_.lock();
  if (const auto same = std::ranges::find(state->counts, event, &Count::event);
      same != state->counts.end()) {
    same->occurrences += occurrences;
  } else if (state->counts.size() < max_counts) {
    state->counts.push_back({std::move(event), occurrences});
  }
}

std::vector<EventInput> Counters::drain() {
  const auto state = state_.lock();
  // Reset sets this time too, so the first batch comes a minute after it at the earliest.
  if (clock_.now() - state->last_drain < std::chrono::minutes(1)) return {};
  state->last_drain = clock_.now();
  std::vector<EventInput> events;
  while (events.size() < max_drained && !state->counts.empty()) {
    auto& [event, occurrences] = state->counts.front();
    // The cap also makes the narrowing to 32 bits lossless.
    event.set_occurrences(static_cast<std::uint32_t>(std::min(occurrences, max_occurrences)));
    events.push_back(std::move(event));
    state->counts.erase(state->counts.begin());
  }
  return events;
}

void Counters::reset() {
  timings_.reset();
  state_.exchange({clock_.now()});
}

}  // namespace vorlen::telemetry
