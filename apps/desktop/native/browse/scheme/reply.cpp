/*
 * Delivers one response per request and reports it on the way out. Copies of a reply share one
 * pending object, which holds the responder until the first send takes it out. The destructor of
 * that object sends as well, so a request whose copies all go away unanswered still ends, with a
 * 500.
 */
#include "native/browse/scheme/reply.h"

#include <algorithm>

#include "base/guarded.h"
#include "base/uuid.h"
#include "native/browse/scheme/refusal.h"
#include "native/telemetry/performance.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::scheme {
namespace {

using platform::SchemeResponse;

// Bytes above 0x7F pass, because the parameter is unsigned and they compare as greater than a
// space. The value "a\r\nb" fails at its carriage return.
bool has_valid_headers(const SchemeResponse& response) {
  const auto is_allowed = [](unsigned char c) { return c == '\t' || (c >= ' ' && c != 0x7F); };
  return std::ranges::all_of(response.headers, [&](const auto& header) {
    return std::ranges::all_of(header.second, is_allowed);
  });
}

// True for about 2% of calls: a random number of 100 passes, as 100 % 50 is 0, and 101 does not.
bool is_sampled() {
  constexpr std::uint32_t one_in = 50;
  std::array<std::uint8_t, 4> random{};
  fill_random(random);
  return *ByteView(random).u32(0, Endian::little) % one_in == 0;
}

SchemeResponse internal_error() {
  return {.status = 500, .headers = {{"access-control-allow-origin", "*"}}};
}

}  // namespace

class Reply::Pending {
 public:
  Pending(platform::SchemeResponder responder, Protocol protocol)
      : responder_(std::move(responder)), protocol_(protocol) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { send(internal_error()); }

  void send(SchemeResponse response) {
    // Taking the responder out leaves null behind, so a later send, the destructor's included,
    // returns before it reports anything.
    platform::SchemeResponder responder = responder_.exchange(nullptr);
    if (!responder) return;
    report(response);
    responder(std::move(response));
  }

 private:
  void report(const SchemeResponse& response) const {
    using namespace telemetry;
    if (response.status >= 400)
      reporter_(events::protocol_failed(1, protocol_, error_code_of(response)));
    if (is_sampled()) {
      const Duration elapsed = system_clock().now() - started_;
      reporter_(events::protocol_timing(protocol_, performance::capped_millis(elapsed)));
    }
  }

  Guarded<platform::SchemeResponder> responder_;
  Protocol protocol_;
  telemetry::surfaces::Reporter reporter_ = telemetry::surfaces::Reporter::current();
  Instant started_ = system_clock().now();
};

Reply::Reply(platform::SchemeResponder responder, Protocol protocol)
    : pending_(std::make_shared<Pending>(std::move(responder), protocol)) {}

void Reply::send(SchemeResponse response) const {
  // The check only reads the response, and is over before the chosen branch moves from it.
  pending_->send(has_valid_headers(response) ? std::move(response) : internal_error());
}

}  // namespace vorlen::scheme
