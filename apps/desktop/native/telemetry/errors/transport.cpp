/*
 * Takes a report as JSON text on the caller's thread and leaves the framing, the size check, the
 * scan and the post to one worker. A task holds copies, so neither the payload nor the epoch has
 * to outlive the call. Because tasks run one after another, `quiet_until_` needs no lock, and
 * `flush` can wait for a marker queued behind earlier reports.
 */
#include "native/telemetry/errors/transport.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"

namespace vorlen::telemetry {
namespace {

using std::chrono::seconds;

constexpr seconds default_pause(60);

// Whole seconds, rounded up.
seconds seconds_in(std::string_view text) {
  // The fraction is not read, it only adds a second: "2.5" gives 3. Text without a whole number
  // gives the default of 60.
  const std::size_t point = text.find('.');
  const auto whole = text::parse_integer<std::uint32_t>(text::trim(text.substr(0, point)));
  return whole ? seconds(*whole) + seconds(point != std::string_view::npos ? 1 : 0) : default_pause;
}

// "60:error;session:key, 10::key": each limit is its seconds and its categories, none meaning all.
seconds error_limit_in(std::string_view limits) {
  seconds longest{};
  for (const std::string_view limit : text::split(limits, ',')) {
    const std::vector<std::string_view> fields = text::split(limit, ':');
    // In the example above both limits count, the first by naming errors and the second by naming
    // nothing, so the longer, 60 seconds, is answered. An entry without a second field is skipped.
    if (fields.size() >= 2 &&
        (fields[1].empty() || std::ranges::count(text::split(fields[1], ';'), "error") > 0)) {
      longest = std::max(longest, seconds_in(fields[0]));
    }
  }
  return longest;
}

// A value with other bytes is not what the service meant, and the next rule is asked instead.
const std::string* header_text(const net::Response& response, const std::string& name) {
  const auto found = response.headers.find(name);
  if (found == response.headers.end()) return nullptr;
  const bool is_text = std::ranges::all_of(
      found->second, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  return is_text ? &found->second : nullptr;
}

}  // namespace

seconds pause_asked_by(const net::Response& response) {
  // A readable limits header decides alone: if it covers only other categories, there is no pause
  // even with a 429.
  if (const std::string* limits = header_text(response, "x-sentry-rate-limits"))
    return error_limit_in(*limits);
  if (const std::string* retry = header_text(response, "retry-after")) return seconds_in(*retry);
  return response.status == 429 ? default_pause : seconds::zero();
}

void EpochTransport::send(std::string_view type, const json::Value& payload, const Epoch& epoch) {
  (void)worker_.submit(delivery(type, payload, epoch));
}

bool EpochTransport::offer(std::string_view type, const json::Value& payload, const Epoch& epoch) {
  return worker_.try_submit(delivery(type, payload, epoch));
}

Task EpochTransport::delivery(std::string_view type, const json::Value& payload,
                              const Epoch& epoch) {
  return [this, type = std::string(type), item = json::to_text(payload), ended = epoch.ended] {
    const std::string envelope =
        fmt::format("{{}}\n{{\"length\":{},\"type\":\"{}\"}}\n{}\n", item.size(), type, item);
    if (envelope.size() <= payload_privacy::max_body_bytes && standing_.scanner.permits(item))
      deliver(envelope, ended);
  };
}

void EpochTransport::flush(Duration limit) {
  const CancellationToken reached;
  if (worker_.submit([reached] { reached.cancel(); })) reached.wait_for(limit);
}

void EpochTransport::deliver(const std::string& envelope, const CancellationToken& epoch_ended) {
  const Clock& clock = standing_.app.clock();
  if (clock.now() < quiet_until_) return;
  net::Request request = dsn_.request(envelope, seconds(3));
  request.cancellation = epoch_ended;
  // Without a response the earlier deadline stays. A pause of zero sets it to now, which holds
  // nothing back.
  if (const auto response = net::send(request))
    quiet_until_ = clock.now() + pause_asked_by(*response);
}

}  // namespace vorlen::telemetry
