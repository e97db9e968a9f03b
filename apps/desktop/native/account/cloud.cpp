/*
 * Sends the account's requests to the cloud service and turns the answers into typed results or
 * failure kinds. The calls that need a body back go through exchange, which caps the body but
 * keeps the status; redeem and profile judge that status first and then parse with read_whole. The
 * code, the verifier and the received body sit in holders that wipe them on release, and new code
 * that touches them has to keep to that. A redeemed token has only had its shape checked, so
 * expiry must still be asked before it is used.
 */
#include "native/account/cloud.h"

#include <limits>

#include "base/civil_time.h"
#include "base/log.h"
#include "native/account/reachability.h"
#include "native/account/wiped_json.h"
#include "native/net/http.h"

namespace vorlen::account {

using namespace json::options;
// The keys on the wire are the field names in camel case, so avatar_url is read from "avatarUrl".
JSON_RECORD_WITH(TokenUser, camel_case, id, email, name, avatar_url);
JSON_RECORD_WITH(TokenResponse, camel_case, token, expires_at, session_id, user);
JSON_RECORD_WITH(MeUser, camel_case, id, email, first_name, last_name);
JSON_RECORD(MeResponse, user);

namespace {

constexpr std::uint64_t max_answer_bytes = 16384;
constexpr std::size_t max_token_bytes = 2048;
constexpr std::uint64_t expiry_margin = 60;

struct TokenRequest {
  std::string code;
  std::string code_verifier;
  std::string state;
  std::string client_id;
  std::string redirect_uri;
  std::string platform;
  std::string device_info;

  // The code and the verifier together can be exchanged for a token, so neither may linger in
  // freed memory.
  ~TokenRequest() {
    wipe(code);
    wipe(code_verifier);
  }
};
JSON_RECORD_WITH(TokenRequest, camel_case, code, code_verifier, state, client_id, redirect_uri,
                 platform, device_info);

struct ErrorBody {
  std::string code;
};
JSON_RECORD(ErrorBody, code);

// An answer whose body is wiped when it is released. A body over the limit is not kept, but its
// status is, since the status is judged first.
struct Answer {
  int status = 0;
  Bytes body;
  bool too_large = false;

  Answer() = default;
  Answer(const Answer&) = delete;
  // Spelled out because the deleted copy keeps the compiler from supplying a move, which returning
  // an Answer inside a Result needs.
  Answer(Answer&& other) noexcept
      : status(other.status), body(std::move(other.body)), too_large(other.too_large) {}
  ~Answer() { wipe(body); }
};

enum class Trouble { unreachable, broken };

// A record whose every key must be there, even where its value may be null.
template <class T>
std::optional<T> read_whole(std::string_view text, std::string_view inner,
                            std::initializer_list<std::string_view> nullable) {
  auto parsed = json::parse_secret(text);
  if (!parsed) return std::nullopt;
  // The parsed tree holds its own copy of the token, so it is wiped on every way out of here.
  const WipedValue held{std::move(*parsed)};
  const json::Value& record = held.value[inner];
  // An optional field would read as empty for a missing key as well as for null, so presence is
  // checked on the tree: "name":null passes, a user without "name" is refused.
  for (const std::string_view key : nullable)
    if (record.find(key) == nullptr) return std::nullopt;
  return json::from_value<T>(held.value).ok();
}

Result<Answer, Trouble> exchange(net::Request request) {
  Answer out;
  // Room for the whole of an allowed body from the start, so that no copy is left behind in
  // memory that a growing buffer gave up.
  out.body.reserve(max_answer_bytes);
  request.timeout = std::chrono::seconds(10);
  request.follow_redirects = false;
  // With the client's own limit out of the way, an overlong body is stopped by the callback below,
  // which has noted the status by then.
  request.max_body_bytes = std::numeric_limits<std::uint64_t>::max();  // Judged below.
  request.receive = [&out](const net::Response& head, ByteView piece) {
    out.status = head.status;
    // A declared length over the limit stops the transfer before anything is kept; the running sum
    // catches a body that declares none. Exactly 16384 bytes pass, 16385 do not.
    if (head.content_length().value_or(0) > max_answer_bytes ||
        out.body.size() + piece.size() > max_answer_bytes) {
      out.too_large = true;
      return false;
    }
    append(out.body, piece);
    return true;
  };
  auto answer = net::send(request);
  if (!answer) {
    switch (answer.error()) {
      // The callback asked for this stop, so it is still an answer: the status is set and
      // too_large is true.
      case net::HttpError::stopped: return out;
      case net::HttpError::broken: return fail(Trouble::broken);
      default: return fail(Trouble::unreachable);
    }
  }
  // An answer with an empty body may bring no piece to the callback, so the status is taken here
  // too.
  out.status = answer->status;
  return out;
}

}  // namespace

Result<std::uint64_t, Failure> TokenResponse::expiry(std::uint64_t now) const {
  const std::optional<std::int64_t> millis = parse_rfc3339(expires_at);
  // A time before 1970 is refused because the cast below would turn it into a huge expiry.
  if (!millis || *millis < 0) return fail(Failure::unexpected);
  const auto seconds = static_cast<std::uint64_t>(*millis / 1000);
  const bool usable = !token.empty() && token.size() <= max_token_bytes && !session_id.empty() &&
                      !user.id.empty() && !user.email.empty();
  // Near the top of the range the sum would wrap to a small number and let an old token pass. It
  // stops at the maximum instead, which no expiry exceeds, so the token is refused.
  const std::uint64_t soonest = now > std::numeric_limits<std::uint64_t>::max() - expiry_margin
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : now + expiry_margin;
  if (!usable || seconds <= soonest) return fail(Failure::unexpected);
  return seconds;
}

Result<TokenResponse, Failure> HttpCloud::redeem(const auth_config::AuthConfig& config,
                                                 const auth_callback::CompletedSignIn& sign_in) {
  const TokenRequest body{
      .code = sign_in.code,
      .code_verifier = sign_in.sign_in.verifier,
      .state = sign_in.sign_in.state,
      .client_id = config.client_id,
      .redirect_uri = sign_in.sign_in.redirect,
      .platform = std::string(auth_config::platform_word),
      .device_info = "Vorlen Desktop/0.0.0 (" + std::string(auth_config::platform_word) + ")"};
  // The JSON tree and its text each hold the code and verifier again, so both have wiping holders
  // that outlive the exchange.
  const WipedValue request{json::to_value(body)};
  const Secret text = secret_text(request.value);
  auto answer = exchange({.method = "POST",
                          .url = config.api_base + "/api/v1/auth/token",
                          .headers = {{"Content-Type", "application/json"}},
                          .body = text.bytes()});
  if (!answer) return fail(Failure::network);
  // Server errors come before the size check, so a 502 with an overlong page still counts as
  // network trouble.
  if (answer->status >= 500 && answer->status <= 599) return fail(Failure::network);
  if (answer->too_large) return fail(Failure::unexpected);
  const std::string_view received = ByteView(answer->body).text();
  if (answer->status == 400) {
    const auto error = json::read<ErrorBody>(received);
    // Only this code in a 400 marks the sign-in code itself as refused; another code, or a body
    // that does not parse, is unexpected.
    if (error && error->code == "INVALID_CODE") return fail(Failure::invalid_code);
    return fail(Failure::unexpected);
  }
  if (answer->status < 200 || answer->status > 299) return fail(Failure::unexpected);
  auto token = read_whole<TokenResponse>(received, "user", {"name", "avatarUrl"});
  if (!token) return fail(Failure::unexpected);
  return std::move(*token);
}

void HttpCloud::revoke(const auth_config::AuthConfig& config, std::string_view token) {
  const auto answer = net::send({.method = "DELETE",
                                 .url = config.api_base + "/api/v1/auth/session",
                                 .authorization = net::bearer(token),
                                 .timeout = std::chrono::seconds(5),
                                 .receive = [](const net::Response&, ByteView) { return true; }});
  if (!answer || !answer->is_success()) log_line("session revocation failed");
}

bool HttpCloud::online(const auth_config::AuthConfig& config) {
  return reachability::Reachability::shared().online(config.api_base);
}

Result<MeResponse, ReadFailure> HttpCloud::profile(const auth_config::AuthConfig& config,
                                                   std::string_view token) {
  auto answer =
      exchange({.url = config.api_base + "/api/v1/auth/me", .authorization = net::bearer(token)});
  if (!answer) return fail(ReadFailure::network);
  if (answer->status == 401) return fail(ReadFailure::unauthorized);
  if (answer->status == 404) return fail(ReadFailure::not_found);
  if (answer->status >= 500 && answer->status <= 599) return fail(ReadFailure::network);
  // Redirects are not followed, so a 302 arrives here as itself and is invalid. The size matters
  // only for a success, as the statuses above have already returned.
  if (answer->status < 200 || answer->status > 299 || answer->too_large) {
    return fail(ReadFailure::invalid);
  }
  auto me =
      read_whole<MeResponse>(ByteView(answer->body).text(), "user", {"firstName", "lastName"});
  if (!me) return fail(ReadFailure::invalid);
  return std::move(*me);
}

}  // namespace vorlen::account
