/*
 * Turns regular samples of the library, the backlog, the clocks and the preview cache into events,
 * sent when something is news. `tick` runs the checks in turn, while cache lookups are counted in
 * between. Shared state sits behind one lock, which is released before an event is sent.
 */
#include "native/telemetry/signals/health.h"

#include "native/telemetry/population.h"

namespace vorlen::telemetry {
namespace {

using namespace std::chrono_literals;

}  // namespace

// A count of 101 opens an episode and 100 ends it, which also allows a later report. The exchange
// comes last so that `reported` is set only once the five minutes are over.
bool Health::Episode::is_due(std::int64_t count, Instant now) {
  if (count <= 100) {
    *this = {};
    return false;
  }
  since = since.value_or(now);
  return now - *since >= 5min && !std::exchange(reported, true);
}

void Health::record_cache_lookup(bool hit) {
  if (!standing_.analytics_enabled()) return;
  const auto signals = signals_.lock();
  std::uint64_t& count = hit ? signals->hits : signals->misses;
  if (count != UINT64_MAX) ++count;  // A count that cannot grow stays at its largest.
}

void Health::library_observed() {
  if (!standing_.analytics_enabled()) return;
  const auto [generation, observed] = standing_.app.state<PopulationCache>().current();
  // Facts counted at an older revision of the catalogue are skipped.
  if (!observed || observed->revision != standing_.host.catalog_revision()) return;
  // The generation is part of the comparison, so another library with the same health is still
  // news.
  const std::pair facts(generation, observed->health);
  const bool is_news = std::exchange(signals_.lock()->last_library_health, facts) != facts;
  if (is_news) send_(events::library_health(observed->health));
}

void Health::tick(Duration since_boot) {
  if (!standing_.analytics_enabled()) return reset();
  library_observed();
  check_backlog();
  check_clock(since_boot);
  report_cache(since_boot);
}

void Health::check_backlog() {
  const auto generation = [&] {
    return standing_.app.state<PopulationCache>().current().generation;
  };
  const std::uint64_t library = generation();
  Backlog backlog = standing_.host.backlog().value_or(Backlog());
  // If the library changed while the backlog was being read, the numbers may belong to either one,
  // so they are dropped.
  if (generation() != library) backlog = {};
  {
    const auto signals = signals_.lock();
    if (std::exchange(signals->tracked_library, library) != library)
      signals->previews = signals->index = {};
    const Instant now = standing_.app.clock().now();
    // Worked out beforehand so that both episodes see this sample; a short-circuit would leave one
    // of them behind.
    const bool previews_due = signals->previews.is_due(backlog.previews, now);
    if (!signals->index.is_due(backlog.unindexed, now) && !previews_due) return;
  }
  send_(events::job_backlog({count_bucket(backlog.previews), count_bucket(backlog.unindexed)}));
}

void Health::check_clock(Duration since_boot) {
  const Clocks now{since_boot, std::chrono::milliseconds(standing_.app.clock().unix_millis())};
  const std::optional<Clocks> last = std::exchange(signals_.lock()->last_clock, now);
  // Against a clock since boot that went back, the wall clock cannot be judged.
  if (!last || now.since_boot < last->since_boot) return;
  const Duration by_wall = now.wall - last->wall;
  // If the wall clock gains ten minutes while one passes since boot, they differ by nine and that
  // is reported. Any step back of the wall clock is reported, however small.
  if (by_wall < 0s || std::chrono::abs(by_wall - (now.since_boot - last->since_boot)) > 1min)
    send_(events::clock_skew_detected());
}

void Health::report_cache(Duration since_boot) {
  HitRateBucket hit_rate{};
  {
    const auto signals = signals_.lock();
    if ((signals->hits == 0 && signals->misses == 0) ||
        (signals->cache_reported_at && since_boot - *signals->cache_reported_at < 24h))
      return;
    hit_rate = hit_rate_bucket(signals->hits, signals->misses);
    // Cleared with the report time under the same lock, so each lookup counts towards one period.
    signals->hits = signals->misses = 0;
    signals->cache_reported_at = since_boot;
  }
  if (const auto bytes = standing_.host.preview_cache_bytes())
    send_(events::preview_cache_health({bytes_bucket(*bytes), hit_rate}));
}

}  // namespace vorlen::telemetry
