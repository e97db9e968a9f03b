/*
 * Plays a sign-in issuer and an account API in memory, so that a test can walk through a whole
 * sign-in. Approving a link stores a grant under a fresh code, exchanging that code yields a token
 * and a live session, and the token then reads the profile until it is revoked. Requests come in
 * through `handle`, which tries a test's own route first, then the built-in endpoints, then the
 * fallback. The state is shared under one mutex that isn't recursive, so no method calls another
 * that locks while it holds the lock.
 */
#include "testing/stand_in_cloud.h"

#include <stdexcept>

#include "base/base64.h"
#include "base/civil_time.h"
#include "base/hash.h"
#include "base/json/value.h"
#include "base/uuid.h"

namespace vorlen::testing {
namespace {

using Response = LoopbackServer::Response;
using Params = std::multimap<std::string, std::string>;

// Undoes query encoding: "a+b%2Fc" becomes "a b/c". A '%' with fewer than two characters after it
// is kept as it is, while two that don't start with a hex digit make `std::stoi` throw.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The start of a URL, and the pairs of its query.
std::pair<std::string, Params> split_url(std::string_view url) {
  const std::size_t question = url.find('?');
  Params params;
  if (question == std::string_view::npos) return {std::string(url), params};
  std::string_view query = url.substr(question + 1);
  // Pairs are cut before they are decoded, so an encoded "%26" or "%3D" stays inside its value.
  // That lets one URL travel in another's query: a single call undoes one layer, and the inner
  // URL's own parameters are still encoded for the next call.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    params.emplace(decoded(pair.substr(0, equals)),
                   equals == std::string_view::npos ? "" : decoded(pair.substr(equals + 1)));
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
  }
  return {std::string(url.substr(0, question)), params};
}

// A multimap keeps repeated keys, so this can refuse a parameter given twice as well as one that
// is missing.
std::string one(const Params& params, const std::string& key) {
  if (params.count(key) != 1) throw std::runtime_error("the link needs one " + key);
  return params.find(key)->second;
}

std::string encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // `std::isalnum` is undefined for negative values, which a plain `char` above 127 may be. The
    // shift below needs the unsigned value too: byte 0xC3 gives digits 12 and 3, hence "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

Response json_answer(int status, const json::Value& body) {
  return {status, json::to_text(body), {{"Content-Type", "application/json"}}};
}

std::string bearer_of(const LoopbackServer::Request& request) {
  const auto found = request.headers.find("authorization");
  // Seven characters are cut below, the length of "Bearer " with its space. Without such a header
  // the token is empty.
  if (found == request.headers.end() || !found->second.starts_with("Bearer ")) return "";
  return found->second.substr(7);
}

}  // namespace

json::Object StandInCloud::settings() {
  return {
      {"cloud_host", cloud_host}, {"sign_in_host", sign_in_host}, {"sign_in_client_id", client_id}};
}

// The handler captures `this`. `server_` is declared after the mutex and the state, so both exist
// before it is built and outlive it on destruction.
StandInCloud::StandInCloud()
    : server_([this](const LoopbackServer::Request& request) { return handle(request); }) {}

void StandInCloud::fall_back_to(Handler handler) {
  const std::lock_guard lock(mutex_);
  state_.fallback = std::move(handler);
}

std::string StandInCloud::approve(const std::string& sign_in_url, const User& user) {
  const auto [page, outer] = split_url(sign_in_url);
  if (page != "https://" + std::string(sign_in_host) + "/sign-in")
    throw std::runtime_error("not the sign-in page: " + page);
  // The call-back link is itself a parameter of the page's link, with the application's own
  // parameters in its query, so it is split a second time.
  const auto [callback, inner] = split_url(one(outer, "redirect_url"));
  if (callback != "https://" + std::string(sign_in_host) + "/auth/callback")
    throw std::runtime_error("not the web call-back: " + callback);
  // `one` throws by itself when a parameter is missing or repeated; this condition covers wrong
  // values and an empty platform.
  if (one(inner, "code_challenge_method") != "S256" || one(inner, "client_id") != client_id ||
      one(inner, "platform").empty())
    throw std::runtime_error("the sign-in link lacks its PKCE parameters");
  const std::string code = Uuid::v4().simple();
  const std::string state = one(inner, "state");
  const std::string redirect = one(inner, "redirect_uri");
  const std::lock_guard lock(mutex_);
  // Keeps what the exchange must present again: the state, the redirect and a verifier that hashes
  // to this challenge.
  state_.grants[code] = {state, one(inner, "code_challenge"), redirect, user};
  // The redirect is taken to have no query of its own, since "?" is added here.
  return redirect + "?code=" + encoded(code) + "&state=" + encoded(state);
}

// The host, method and path together are the key and must match exactly. Setting the same three
// again replaces the earlier handler.
void StandInCloud::route(std::string host, std::string method, std::string path, Handler handler) {
  const std::lock_guard lock(mutex_);
  state_.routes[{std::move(host), std::move(method), std::move(path)}] = std::move(handler);
}

std::size_t StandInCloud::live_sessions() const {
  const std::lock_guard lock(mutex_);
  return state_.sessions.size();
}

std::size_t StandInCloud::exchanges() const {
  const std::lock_guard lock(mutex_);
  return state_.exchanges;
}

std::size_t StandInCloud::revocations() const {
  const std::lock_guard lock(mutex_);
  return state_.revocations;
}

std::vector<std::string> StandInCloud::issued_tokens() const {
  const std::lock_guard lock(mutex_);
  return state_.issued;
}

void StandInCloud::answer_profile_with(int status) {
  const std::lock_guard lock(mutex_);
  state_.profile_status = status;
}

// The lifetime is read when a code is exchanged, so tokens handed out before keep the expiry that
// they were given.
void StandInCloud::set_session_lifetime(std::int64_t seconds) {
  const std::lock_guard lock(mutex_);
  state_.lifetime = seconds;
}

Response StandInCloud::handle(const LoopbackServer::Request& request) {
  Handler custom;
  Handler fallback;
  {
    // Handlers are copied out and the lock is dropped before any runs. The built-in endpoints lock
    // the mutex themselves and would deadlock otherwise, and a test's handler may call back into
    // this object.
    const std::lock_guard lock(mutex_);
    const auto found = state_.routes.find({request.host, request.method, request.path});
    if (found != state_.routes.end()) custom = found->second;
    fallback = state_.fallback;
  }
  // Comes before the host check, so a route can serve any host and can also replace a built-in
  // endpoint.
  if (custom) return custom(request);
  const auto otherwise = [&]() -> Response {
    return fallback ? fallback(request) : Response{404, "", {}};
  };
  if (request.host != cloud_host) return otherwise();
  if (request.method == "POST" && request.path == "/api/v1/auth/token") return exchange(request);
  if (request.method == "DELETE" && request.path == "/api/v1/auth/session") return revoke(request);
  if (request.method == "GET" && request.path == "/api/v1/auth/me") return profile(request);
  return otherwise();
}

// Trades a code for a token, following PKCE: whoever sends the verifier proves to be the one who
// made the challenge in the sign-in link.
Response StandInCloud::exchange(const LoopbackServer::Request& request) {
  const auto body = json::parse(request.body);
  if (!body || body->as_object() == nullptr)
    return json_answer(400, json::Object{{"code", "BAD_REQUEST"}});
  const auto text = [&](std::string_view key) {
    const std::string* value = (*body)[key].as_string();
    return value != nullptr ? *value : std::string();
  };
  const std::lock_guard lock(mutex_);
  // Counts refused exchanges too, but not bodies that fail to parse as a JSON object, which were
  // answered above.
  ++state_.exchanges;
  const auto grant = state_.grants.find(text("code"));
  // The end check has to stay first, as the later terms dereference `grant`. The challenge is
  // compared as the URL-alphabet base64 of the verifier's SHA-256.
  const bool valid =
      grant != state_.grants.end() && !grant->second.used && grant->second.state == text("state") &&
      grant->second.redirect == text("redirectUri") && text("clientId") == client_id &&
      base64::encode(sha256(text("codeVerifier")), base64::Alphabet::url) ==
          grant->second.challenge &&
      !text("platform").empty() && !text("deviceInfo").empty();
  if (!valid) return json_answer(400, json::Object{{"code", "INVALID_CODE"}});
  // The grant is marked rather than erased, so a replayed code is refused and the `user` reference
  // below stays valid. A refused attempt doesn't reach this line and leaves the code usable.
  grant->second.used = true;
  const User& user = grant->second.user;
  const std::string token = "tok_" + Uuid::v4().simple() + Uuid::v4().simple();
  state_.sessions[token] = user;
  state_.issued.push_back(token);
  // Seconds become milliseconds: at 1,700,000,000 with the default lifetime of 2,592,000 this
  // gives 1,702,592,000,000.
  const std::int64_t expiry = (std::time(nullptr) + state_.lifetime) * 1000;
  return json_answer(
      200, json::Object{{"token", token},
                        {"expiresAt", format_rfc3339(expiry)},
                        {"sessionId", "ses_" + Uuid::v4().simple()},
                        {"user", json::Object{{"id", user.id},
                                              {"email", user.email},
                                              {"name", user.first_name + " " + user.last_name},
                                              {"avatarUrl", nullptr}}}});
}

// Answers 204 and counts the call whether or not the token had a session. The token stays in the
// list of issued ones.
Response StandInCloud::revoke(const LoopbackServer::Request& request) {
  const std::lock_guard lock(mutex_);
  ++state_.revocations;
  state_.sessions.erase(bearer_of(request));
  return {204, "", {}};
}

Response StandInCloud::profile(const LoopbackServer::Request& request) {
  const std::lock_guard lock(mutex_);
  // A status set by the test wins over the session check, so even a valid token gets it.
  if (state_.profile_status != 0) return {state_.profile_status, "", {}};
  const auto session = state_.sessions.find(bearer_of(request));
  if (session == state_.sessions.end()) return {401, "", {}};
  const User& user = session->second;
  return json_answer(200, json::Object{{"user", json::Object{{"id", user.id},
                                                             {"email", user.email},
                                                             {"firstName", user.first_name},
                                                             {"lastName", user.last_name}}}});
}

}  // namespace vorlen::testing
