/*
 * Turns an event into a JSON body and posts it from a worker pool, provided that consent, the
 * epoch, the budget and the scanner permit it. `capture` copies the epoch and the cancellation
 * token first, then runs its checks in order and hands the finished body to `post` with the token
 * that can still stop it. Timings follow their own switch and token; other events follow the
 * analytics switch and the end of the epoch. A caller learns of an invalid event or a missing
 * epoch, but not whether anything was sent.
 */
#include "native/telemetry/analytics.h"

#include <algorithm>
#include <cstdlib>

#include "native/net/http.h"
#include "native/platform/system.h"
#include "native/telemetry/population.h"

namespace vorlen::telemetry {
namespace {

using json::Object;

// The variable is looked up once per process, so setting it later has no effect, and a value such
// as "true" does not count.
bool is_internal_session() {
  static const char* const marker = std::getenv("VORLEN_INTERNAL");
  return marker != nullptr && std::string_view(marker) == "1";
}

// Gives no value for an event that is not a timing. A protocol timing counts as one in 50 whatever
// it says of itself: 1/50 is 0.02, 1/20 is 0.05, and a timing with neither mark gets 1.0.
std::optional<double> sample_rate_of(const EventInput& event) {
  if (!is_timing(event)) return std::nullopt;
  if (event.name() == EventName::protocol_timing || event["sample_rate"] == "one_in_50")
    return 0.02;
  return event["sample_rate"] == "one_in_20" ? 0.05 : 1.0;
}

// Clamps before narrowing, since the cast alone would wrap: 4294967296 ms would turn into 0, but
// is held at 4294967295 before it is rounded.
std::uint32_t coarse(std::uint64_t milliseconds) {
  return rounded_duration(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(milliseconds, UINT32_MAX)));
}

Object standard_properties(std::string_view version, privacy::BuildChannel channel) {
  return {{"app", "vorlen-2"},
          {"version", version},
          {"app_version", version},
          {"channel", name_of(channel)},
          {"build_channel", name_of(channel)},
          {"os", os_details().front().value},
          {"arch", platform::system_facts().architecture},
          {"catalogue_version", 2},
          // The service's own words for keeping neither the address nor a profile.
          {"$ip", nullptr},
          {"$process_person_profile", false}};
}

}  // namespace

bool is_timing(const EventInput& event) {
  return event.name() == EventName::protocol_timing || event.name() == EventName::task_timing ||
         event.name() == EventName::task_histogram;
}

Analytics::Analytics(const Standing& standing)
    : standing_(standing), budget_(standing.app.clock(), 60) {
  // A host that gives no URL leaves `endpoint_` empty, as a dev build does, and `capture` then
  // returns success without sending.
  const std::optional<net::Url> host = net::Url::of_host(standing.app.settings().analytics_host);
  if (host && standing.channel != privacy::BuildChannel::dev) endpoint_ = host->join("capture/");
}

Result<void, CaptureError> Analytics::capture(EventInput event,
                                              const std::optional<std::string>& expected_epoch,
                                              const std::optional<JobStamp>& job) {
  // Taken before consent is read, so that a withdrawal in between finds them cancelled.
  const std::optional<Epoch> epoch = standing_.epoch();
  const CancellationToken timings = timings_.copy();
  if (!is_allowed(event)) return {};

  std::optional<EventInput> whole = with_library_size(std::move(event));
  if (!whole) return {};
  // Comes after the consent check, so with the switch off even an invalid event gives success, and
  // before the budget, so an invalid event does not ask for a place in it.
  TRY(whole->validate(standing_.host.known_message).or_error(CaptureError::invalid_input));
  if (!budget_.admit() || !endpoint_) return {};
  if (!epoch) return fail(CaptureError::unavailable);
  // Without an expected epoch the id is compared with itself and passes.
  if (expected_epoch.value_or(epoch->id) != epoch->id) return {};
  if (job && !is_in_job_epoch(*job)) return {};

  std::string body = body_of(*whole, *epoch, job);
  if (standing_.scanner.permits(body))
    post(std::move(body), *epoch, is_timing(*whole) ? timings : epoch->ended);
  return {};
}

bool Analytics::is_allowed(const EventInput& event) const {
  const Consent consent = standing_.consent.copy();
  return (is_timing(event) ? consent.timings : consent.analytics) && standing_.has_analytics();
}

// A job's events were recorded under a consent that may have been withdrawn since it began.
bool Analytics::is_in_job_epoch(const JobStamp& job) const {
  // A timing that carries a job stamp has already passed the `timings` switch and needs
  // `analytics` here as well.
  const std::optional<Uuid> current = standing_.identity->job_epoch();
  return current && Uuid::parse(job.job_epoch) == current && standing_.consent.copy().analytics;
}

// A timing means little without the size of the library, which is known only while it is current.
std::optional<EventInput> Analytics::with_library_size(EventInput event) const {
  if (event.name() != EventName::task_timing || !event["library_size_bucket"].is_null())
    return event;
  const auto observed = standing_.app.state<PopulationCache>().current().observed;
  // The count must belong to the catalog as it stands: if it was observed at revision 7 and the
  // catalog is now at 8, the event is dropped without an error.
  if (!observed || observed->revision != standing_.host.catalog_revision()) return std::nullopt;
  SpanInput span = json::from_value<SpanInput>(event.values()).value();
  span.library_size_bucket = observed->health.library_size_bucket;
  return events::task_timing(span);
}

std::string Analytics::body_of(const EventInput& event, const Epoch& epoch,
                               const std::optional<JobStamp>& job) const {
  Object properties = *event.values().as_object();
  // Must run before the standard properties are added, because `$ip` has to reach the service as
  // an explicit null.
  std::erase_if(properties, [](const json::Member& member) { return member.value.is_null(); });
  const auto add = [&](const Object& more) {
    properties.insert(properties.end(), more.begin(), more.end());
  };
  add(standard_properties(job ? job->release : bridge::app_version, standing_.channel));
  add({{"epoch_session_id", epoch.id}});
  if (const std::optional<double> rate = sample_rate_of(event)) add({{"sample_rate", *rate}});
  if (is_internal_session()) add({{"internal", true}});
  if (job) {
    add({{"telemetry_job_id", job->record_id},
         {"active_duration_ms", coarse(job->active_ms)},
         {"wall_duration_ms", coarse(job->wall_ms)}});
  }
  // The distinct id comes from the epoch that `capture` copied at its start, so an identity that
  // changes meanwhile cannot mix two epochs in one body.
  return json::to_text(json::sorted(Object{{"api_key", standing_.app.settings().analytics_key},
                                           {"distinct_id", epoch.distinct_id},
                                           {"event", name_of(event.name())},
                                           {"properties", std::move(properties)}}));
}

// Needs `endpoint_`, which `capture` has checked. The task owns copies of the URL, the body and
// both tokens, so it does not reach back into this object.
void Analytics::post(std::string body, const Epoch& epoch, const CancellationToken& cancellation) {
  (void)senders_.submit(
      [url = endpoint_->text, body = std::move(body), ended = epoch.ended, cancellation] {
        // The epoch may have ended while the task was queued. A timing's `cancellation` does not
        // tell of that, since it is the token of the timings.
        if (ended.is_cancelled()) return;
        (void)net::send({.method = "POST",
                         .url = url,
                         .headers = {{"Content-Type", "application/json"}},
                         .body = body,
                         .timeout = std::chrono::seconds(3),
                         .cancellation = cancellation});
      });
}

}  // namespace vorlen::telemetry
