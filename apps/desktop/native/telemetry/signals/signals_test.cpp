/*
 * Checks the counters, the job record, the health reports and the pauses of the error transport
 * against scripted input. Time comes from a FakeClock or a hand-set Moment, so minutes pass
 * without waiting. In the tests of counters, records and health ticks the steps build on one
 * another and cannot be reordered; the hit-rate and pause tests are lists of independent cases.
 */
#include <gmock/gmock.h>

#include "native/telemetry/errors/transport.h"
#include "native/telemetry/population.h"
#include "native/telemetry/signals/counters.h"
#include "native/telemetry/signals/health.h"
#include "native/telemetry/signals/job_record.h"
#include "testing/fake_clock.h"

namespace vorlen::telemetry {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Counters, MergeEqualFailuresAndGiveOutSixAMinute) {
  const testing::FakeClock clock;
  Counters counters(clock);
  for (const ErrorCode code : all_values<ErrorCode>())
    counters.record(events::protocol_failed(999'999, Protocol::tile, code));
  // Adds to the cancelled failures recorded above: 999'999 + 5 would be 1'000'004, but the merged
  // count is expected to stop at 1'000'000.
  counters.record(events::protocol_failed(5, Protocol::tile, ErrorCode::cancelled));
  EXPECT_THAT(counters.drain(), IsEmpty());
  clock.advance(1min);
  const std::vector<EventInput> first = counters.drain();
  ASSERT_EQ(first.size(), 6U);
  EXPECT_EQ(first[0], events::protocol_failed(1'000'000, Protocol::tile, ErrorCode::cancelled));
  // The clock has not moved since the six were given out, so nothing more may come in this minute.
  EXPECT_THAT(counters.drain(), IsEmpty());
}

TEST(JobRecord, EachEventOfARunComesOnce) {
  using namespace jobs;
  std::optional<Record> record;
  Moment moment{JobKind::import, "epoch", 1000, "2.0.0"};
  const auto step = [&](const Transition& transition) {
    moment.now_ms += 100;
    std::vector<std::string> said;
    for (const Emission& emission : advance(record, transition, moment)) {
      // An event without a reason, such as job_completed, is shown by its name.
      const std::string* reason = emission.event["reason"].as_string();
      said.push_back(reason != nullptr ? *reason : std::string(name_of(emission.event.name())));
    }
    return said;
  };
  // No record exists yet, so there is no attempt to end.
  EXPECT_THAT(step(AttemptEnded{AttemptEndReason::app_quit}), IsEmpty());
  EXPECT_THAT(step(Started()), ElementsAre("new"));
  EXPECT_THAT(step(AttemptStarted{AttemptReason::resume}), ElementsAre("first"));
  EXPECT_THAT(step(Interrupted()), ElementsAre("interrupted"));
  EXPECT_THAT(step(AttemptStarted{AttemptReason::resume}), ElementsAre("resume"));
  EXPECT_THAT(step(AttemptStarted{AttemptReason::resume}), ElementsAre("superseded", "resume"));
  EXPECT_THAT(step(Completed()), ElementsAre("finished", "job_completed"));
  // The attempts are open from 1300 to 1400, 1500 to 1600 and 1600 to 1700, and 200 is the sum of
  // just two of these 100 ms stretches.
  EXPECT_EQ(record->active_ms, 200U);
  EXPECT_THAT(step(Cancelled()), IsEmpty());
  // Under a new epoch the same job is adopted rather than new, and with no epoch at all the record
  // is dropped.
  moment.job_epoch = "another";
  EXPECT_THAT(step(Started()), ElementsAre("adopted"));
  moment.job_epoch.reset();
  EXPECT_THAT(step(Completed()), IsEmpty());
  EXPECT_FALSE(record);
}

TEST(JobRecord, AResumeEndsAnAttemptLeftOpenAsInterrupted) {
  using namespace jobs;
  std::optional<Record> record;
  const Moment moment{JobKind::handoff, "epoch", 1000, "2.0.0"};
  const auto reasons = [&](const Transition& transition) {
    std::vector<std::string> said;
    for (const Emission& emission : advance(record, transition, moment)) {
      if (const std::string* reason = emission.event["reason"].as_string()) said.push_back(*reason);
    }
    return said;
  };
  (void)reasons(Started());
  (void)reasons(AttemptStarted{AttemptReason::first});
  EXPECT_THAT(reasons(Resumed()), ElementsAre("interrupted"));
  // A second Started is silent. The attempt after it says only "resume", without "superseded",
  // because Resumed has already ended the one left open.
  EXPECT_THAT(reasons(Started()), IsEmpty());
  EXPECT_THAT(reasons(AttemptStarted{AttemptReason::resume}), ElementsAre("resume"));
}

TEST(Health, SaysEachPieceOfNewsOnce) {
  const testing::FakeClock clock;
  App app({.settings = {.analytics_host = "h", .analytics_key = "k"}, .clock = &clock});
  app.add_state<PopulationCache>().library_observed(0, {.revision = 7});
  Standing standing(app, {.catalog_revision = [] { return 7; },
                          .backlog = [] { return Backlog{101, 0}; },
                          .preview_cache_bytes = [] { return 5; }});
  standing.consent.exchange({.analytics = true});
  std::vector<EventName> sent;
  Health health(standing, [&](const EventInput& event) { sent.push_back(event.name()); });
  const auto tick = [&](Duration by_wall, Duration since_boot) {
    clock.advance(by_wall);
    health.record_cache_lookup(true);
    health.tick(since_boot);
    // Emptying the list here lets each tick show only its own events.
    return std::exchange(sent, {});
  };
  EXPECT_THAT(tick(0s, 0s),
              ElementsAre(EventName::library_health, EventName::preview_cache_health));
  EXPECT_THAT(tick(299s, 299s), IsEmpty());
  EXPECT_THAT(tick(1s, 300s), ElementsAre(EventName::job_backlog));
  // The wall clock moves 91 s while the clock since boot moves 30 s, from 300 to 330. The gap of
  // 61 s is reported as skew.
  EXPECT_THAT(tick(91s, 330s), ElementsAre(EventName::clock_skew_detected));
  EXPECT_THAT(tick(5s, 200s), IsEmpty()) << "a clock since boot that went back proves nothing";
}

TEST(Health, BucketsTheHitRateExactly) {
  using enum HitRateBucket;
  // A lower edge belongs to its bucket: 90 of 100 is in from_90_to_99_percent, 89 of 100 is not.
  // The last three cases have sums beyond 64 bits; UINT64_MAX + 1, for one, would wrap to 0 and
  // leave nothing to divide by.
  const std::tuple<std::uint64_t, std::uint64_t, HitRateBucket> cases[] = {
      {1, 0, from_99_percent_plus},
      {0, 5, zero},
      {1, 199, under_50_percent},
      {50, 50, from_50_to_90_percent},
      {89, 11, from_50_to_90_percent},
      {90, 10, from_90_to_99_percent},
      {98, 2, from_90_to_99_percent},
      {99, 1, from_99_percent_plus},
      {UINT64_MAX, UINT64_MAX, from_50_to_90_percent},
      {UINT64_MAX, 1, from_99_percent_plus},
      {UINT64_MAX / 10, UINT64_MAX, under_50_percent}};
  for (const auto& [hits, misses, bucket] : cases)
    EXPECT_EQ(hit_rate_bucket(hits, misses), bucket) << hits << " and " << misses;
}

TEST(ErrorTransport, HeedsTheLimitsThatConcernErrors) {
  // The 900 s concern transactions only and are passed over. The second entry names errors among
  // its categories, and its 1.5 s are rounded up to 2, even though the status is 200.
  EXPECT_EQ(pause_asked_by(
                {200, {{"x-sentry-rate-limits", "900:transaction:key, 1.5:session;error:key"}}}),
            2s);
  EXPECT_EQ(pause_asked_by({429, {{"retry-after", "7"}}}), 7s);
  // Without a header a 429 still pauses for 60 s, while a 500 asks for no pause.
  EXPECT_EQ(pause_asked_by({429}), 60s);
  EXPECT_EQ(pause_asked_by({500}), 0s);
  // Limits that are not plain header text are passed over for the next rule.
  EXPECT_EQ(pause_asked_by({429, {{"x-sentry-rate-limits", "30:error\x7F"}, {"retry-after", "5"}}}),
            5s);
  EXPECT_EQ(pause_asked_by({429, {{"x-sentry-rate-limits", "30:error\x7F"}}}), 60s);
}

}  // namespace
}  // namespace vorlen::telemetry
