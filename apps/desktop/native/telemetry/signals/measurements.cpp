/*
 * Filters timed spans and sends them on as single events or as histogram counts. A span goes
 * through ingest, which drops it without a library size or outside its epoch, counts it if its
 * kind has a histogram rate, and otherwise hands it back for send. Native spans are sent through
 * sends_, interface spans on the calling thread. Launch and library-open spans first wait in
 * pending until the size is known. The shared state sits behind one lock, and a method leaves its
 * scope before calling another that takes it.
 */
#include "native/telemetry/signals/measurements.h"

#include <algorithm>

#include "base/bytes.h"
#include "native/telemetry/performance.h"

namespace vorlen::telemetry {
namespace {

using namespace std::chrono_literals;
using performance::capped_millis;

// Caps both the pending spans and the imports being timed, but they overflow differently: a new
// pending span is dropped, while a new import pushes out the oldest.
constexpr std::size_t max_waiting = 16;
constexpr std::size_t max_thumbnails_watched = 256;

// The upper bound of every bucket of a histogram but the last, in milliseconds.
constexpr std::array<std::uint32_t, 24> bucket_bounds = {
    1,     2,     3,     6,     10,     18,     32,     57,     102,     182,     325,     580,
    1'035, 1'847, 3'296, 5'880, 10'490, 18'715, 33'389, 59'566, 106'261, 189'563, 338'729, 600'000};

// A failed read counts as 1, which is no multiple of 20 or 50, so the span is left out. A random
// 40 is taken at one in 20 (40 % 20 = 0) but not at the remaining rate (40 % 50 = 40).
bool is_sampled(SampleRate rate) {
  if (rate == SampleRate::all) return true;
  std::array<std::uint8_t, 8> random{};
  fill_random(random);
  return ByteView(random).u64(0, Endian::little).value_or(1) %
             (rate == SampleRate::one_in_20 ? 20 : 50) ==
         0;
}

// Stops at the maximum instead of wrapping: with the total at UINT32_MAX - 1, adding 5 adds min(5,
// 1) = 1.
void add_saturating(std::uint32_t& total, std::uint32_t more) {
  total += std::min(more, UINT32_MAX - total);
}

// Needs a span with its library_size_bucket set, since it is dereferenced; ingest has turned away
// those without one.
void count_into(std::vector<HistogramInput>& histograms, const SpanInput& span, SampleRate rate) {
  auto histogram = std::ranges::find_if(histograms, [&](const HistogramInput& other) {
    return other.task_kind == span.task_kind && other.outcome == span.outcome &&
           other.library_size_bucket == span.library_size_bucket &&
           other.format_kind == span.format_kind;
  });
  if (histogram == histograms.end()) {
    histogram = histograms.insert(
        histogram,
        {span.task_kind, span.outcome, *span.library_size_bucket, rate, {}, span.format_kind});
    if (span.task_kind == TaskKind::grid_scroll) histogram->frames_over_budget = 0;
  }
  // Finds the first bound not below the duration, so bounds are inclusive: 6 ms gives index 3, 7
  // ms index 4, and 600'001 ms index 24, the bucket past the last bound.
  const auto bucket =
      std::ranges::lower_bound(bucket_bounds, span.duration_ms) - bucket_bounds.begin();
  add_saturating(histogram->counts.at(static_cast<std::size_t>(bucket)), 1);
  if (histogram->frames_over_budget)
    add_saturating(*histogram->frames_over_budget, span.frames_over_budget.value_or(0));
}

bool is_timed_by_interface(TaskKind kind) {
  using enum TaskKind;
  return std::ranges::count(std::array{loupe_open, cull_decision, cull_advance, cull_pass,
                                       import_to_cull, finish, search, grid_scroll},
                            kind) > 0;
}

SpanInput completed(TaskKind kind, Duration elapsed) {
  return {.task_kind = kind,
          .outcome = TelemetryOutcome::completed,
          .count_bucket = CountBucket::one,
          .duration_ms = capped_millis(elapsed)};
}

}  // namespace

void Measurements::reset(bool time_this_launch) {
  // Raising epoch and consent_changes cuts off callbacks already handed out, library-open ones
  // included. The generation is carried over so that current() does not take the same library for
  // a new one. What is not named here falls back to its default, automatic_open too, so
  // app_painted times nothing until launch is called again.
  const auto state = current();
  *state = {.epoch = state->epoch + 1,
            .consent_changes = state->consent_changes + 1,
            .library_generation = state->library_generation,
            .last_flush = standing_.app.clock().now(),
            .startup_armed = time_this_launch};
  analytics_.cancel_timings();
}

std::optional<std::uint32_t> Measurements::span_epoch() {
  return is_on() ? std::optional(current()->epoch) : std::nullopt;
}

std::function<void(SpanInput)> Measurements::begin_span(TaskKind kind) {
  // The result is an empty function, not one that does nothing, so the caller has to test it
  // before calling.
  if (!is_on()) return nullptr;
  const auto state = current();
  // Opening a library changes the epoch, so one taken now would be stale when the span ends. This
  // span is held to consent_changes instead, which only reset moves.
  if (kind == TaskKind::library_open) {
    return [this, consent_changes = state->consent_changes](const SpanInput& span) {
      const bool same_consent = current()->consent_changes == consent_changes;
      if (same_consent) ingest_when_counted(span);
    };
  }
  // Other kinds keep the epoch and size of their start. If the size was unknown then, ingest drops
  // the span.
  return [this, epoch = state->epoch, size = library_size()](SpanInput span) {
    span.library_size_bucket = size;
    dispatch(span, epoch);
  };
}

Result<void, std::string_view> Measurements::record_interface_span(SpanInput span,
                                                                   std::uint32_t epoch) {
  if (!is_timed_by_interface(span.task_kind)) return fail("invalid renderer span");
  span.library_size_bucket = library_size();
  const std::optional<SpanInput> due = TRY(ingest(span, epoch));
  // An empty result is success for the interface: the span went to its histogram, or was dropped
  // for a missing size, a stale epoch or timings being off.
  if (!due) return {};
  return send(*due).map_error(name_of<CaptureError>);
}

void Measurements::population_observed() {
  const std::optional<LibrarySizeBucket> size = library_size();
  if (!size) return;
  std::vector<PendingSample> ready;
  std::uint32_t epoch = 0;
  {
    const auto state = current();
    epoch = state->epoch;
    ready.swap(state->pending);
    // current() leaves pending alone when the library changes, so spans of another library are
    // weeded out here, before they could be given this one's size.
    std::erase_if(ready, [&](const auto& sample) {
      return sample.library_generation != state->library_generation;
    });
  }
  for (PendingSample& sample : ready) {
    sample.span.library_size_bucket = size;
    dispatch(sample.span, epoch);
  }
}

void Measurements::flush(bool due_only) {
  std::vector<HistogramInput> histograms;
  {
    const auto state = current();
    const Instant now = standing_.app.clock().now();
    if (due_only && now - state->last_flush < 5min) return;
    state->last_flush = now;
    // The histograms are taken out under the lock and sent after it. One whose capture fails is
    // not put back.
    histograms.swap(state->histograms);
  }
  population_observed();
  for (const HistogramInput& histogram : histograms)
    (void)analytics_.capture(events::task_histogram(histogram));
}

void Measurements::launch(TelemetryState::Launch step) {
  // A not_plain step disarms the launch until the next reset, even if a plain step follows, and
  // removes an app_start span still waiting for its size.
  const auto state = current();
  state->automatic_open = step != TelemetryState::Launch::not_plain;
  if (state->automatic_open) return;
  state->startup_armed = false;
  std::erase_if(state->pending,
                [](const auto& sample) { return sample.span.task_kind == TaskKind::app_start; });
}

void Measurements::app_painted(std::optional<std::uint32_t> epoch) {
  {
    const auto state = current();
    // The exchange runs first, so the first paint uses up the arming even if a later condition
    // fails. A missing epoch compares unequal to any number and ends here too.
    if (!std::exchange(state->startup_armed, false) || !state->automatic_open ||
        epoch != state->epoch)
      return;
  }
  ingest_when_counted(
      completed(TaskKind::app_start, system_clock().now() - performance::process_start()));
}

void Measurements::import_started(std::string_view job_id) {
  if (!is_on()) return;
  const auto state = current();
  // Starting a job again restarts its timing rather than adding a second one.
  std::erase_if(state->thumbnails,
                [&](const Thumbnail& timing) { return timing.job_id == job_id; });
  if (state->thumbnails.size() == max_waiting) state->thumbnails.erase(state->thumbnails.begin());
  state->thumbnails.push_back({std::string(job_id), standing_.app.clock().now(), library_size()});
}

void Measurements::thumbnail_queued(std::string_view job_id, std::string_view image_uid) {
  // Locks directly, without the library check of current(). An image noted for a library just
  // replaced goes away with the next current(), which clears the list.
  const auto state = state_.lock();
  const auto timing = std::ranges::find(state->thumbnails, job_id, &Thumbnail::job_id);
  if (timing != state->thumbnails.end() && timing->image_uids.size() < max_thumbnails_watched)
    timing->image_uids.emplace(image_uid);
}

std::uint32_t Measurements::thumbnail_visible(const std::string& image_uid, std::uint32_t epoch) {
  const Instant now = standing_.app.clock().now();
  std::optional<SpanInput> span;
  std::size_t waiting = 0;
  if (const auto state = current(); epoch == state->epoch) {
    auto& timings = state->thumbnails;
    // Imports without a thumbnail after five minutes are given up and no longer count as waiting.
    // With three left and one shown now, the answer is 2; for a stale epoch it is 0.
    std::erase_if(timings, [&](const Thumbnail& timing) { return now - timing.started >= 5min; });
    const auto shown = std::ranges::find_if(
        timings, [&](const Thumbnail& timing) { return timing.image_uids.contains(image_uid); });
    if (shown != timings.end()) {
      span = completed(TaskKind::import_first_thumbnail, now - shown->started);
      span->library_size_bucket =
          shown->library_size_bucket ? shown->library_size_bucket : library_size();
      timings.erase(shown);
    }
    waiting = timings.size();
  }
  if (span) dispatch(*span, epoch);
  return static_cast<std::uint32_t>(waiting);
}

Locked<Measurements::State> Measurements::current() {
  auto state = state_.lock();
  const std::uint64_t generation = standing_.app.state<PopulationCache>().current().generation;
  // A library change takes effect at the next access, with no separate notice. The pending samples
  // stay, since they carry their own generation.
  if (std::exchange(state->library_generation, generation) != generation) {
    ++state->epoch;
    state->histograms.clear();
    state->thumbnails.clear();
  }
  return state;
}

std::optional<LibrarySizeBucket> Measurements::library_size() const {
  const auto observed = standing_.app.state<PopulationCache>().current().observed;
  return observed ? std::optional(observed->health.library_size_bucket) : std::nullopt;
}

Result<std::optional<SpanInput>, std::string_view> Measurements::ingest(SpanInput span,
                                                                        std::uint32_t epoch) {
  if (!span.library_size_bucket) return std::nullopt;
  // Kept because normalizing may alter the duration: the histogram bucket is chosen from the exact
  // value, while a single event keeps the normalized one.
  const std::uint32_t exact_ms = span.duration_ms;
  if (!span.normalize_measurement()) return fail(name_of(CaptureError::invalid_input));
  const std::optional<SampleRate> rate = histogram_rate(span.task_kind);
  if (!is_on()) return std::nullopt;
  const auto state = current();
  if (epoch != state->epoch) return std::nullopt;
  if (rate) {
    span.duration_ms = exact_ms;
    if (is_sampled(*rate)) count_into(state->histograms, span, *rate);
    return std::nullopt;
  }
  return span;
}

// What the native side times is sent off its thread, and dropped when too much is on its way.
void Measurements::dispatch(const SpanInput& span, std::uint32_t epoch) {
  const auto due = ingest(span, epoch);
  if (!due || !*due) return;
  (void)sends_.submit([this, span = **due, epoch] {
    // The span may have waited in the queue while a reset or a library change made its epoch
    // stale.
    if (current()->epoch == epoch) (void)send(span);
  });
}

void Measurements::ingest_when_counted(SpanInput span) {
  {
    const auto state = current();
    if (state->pending.size() < max_waiting)
      state->pending.push_back({state->library_generation, span});
  }
  // If the size is already known, the span just added goes out at once; otherwise it stays for a
  // later call.
  population_observed();
}

// The launch's span is followed by one for each of its stages.
Result<void, CaptureError> Measurements::send(const SpanInput& span) {
  TRY(analytics_.capture(events::task_timing(span)));
  if (span.task_kind != TaskKind::app_start) return {};
  for (const StartupStage stage : all_values<StartupStage>()) {
    // The copy carries the launch's own fields into the stage's event. A stage without a time is
    // skipped, and the first failed capture ends the rest.
    SpanInput part = span;
    part.stage = stage;
    part.stage_ms = performance::startup_stage_millis(stage);
    if (part.stage_ms) TRY(analytics_.capture(events::task_timing(part)));
  }
  return {};
}

}  // namespace vorlen::telemetry
