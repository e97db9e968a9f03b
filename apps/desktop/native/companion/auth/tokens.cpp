#include "native/companion/auth/tokens.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>

#include "base/base64.h"
#include "base/guarded.h"
#include "base/json/record.h"
#include "base/log.h"
#include "base/text.h"
#include "native/account/wiped_json.h"

namespace vorlen::companion_auth {
namespace {

struct TokenAnswer {
  std::string access_token;
  std::uint64_t expires_in = 0;
  std::string refresh_token;

  ~TokenAnswer() {
    wipe(access_token);
    wipe(refresh_token);
  }
};
JSON_RECORD(TokenAnswer, access_token, expires_in, refresh_token);

constexpr std::size_t max_payload_text = 16'384;
constexpr std::size_t max_subject = 256;
constexpr std::int64_t refresh_margin = 60;

// The body as text that is wiped when it goes, and the response's own copy wiped now.
Secret take_body(net::Response& response) {
  Secret body{ByteView(response.body)};
  wipe(response.body);
  return body;
}

// A JSON object that names each key at most once.
bool has_repeated_keys(const json::Value& value) {
  const json::Object* members = value.as_object();
  if (!members) return false;
  for (auto i = members->begin(); i != members->end(); ++i) {
    if (std::any_of(std::next(i), members->end(), [&](const auto& m) { return m.key == i->key; }))
      return true;
  }
  return false;
}

}  // namespace

std::uint64_t expiry_after(std::int64_t now, std::uint64_t seconds) {
  const std::uint64_t start = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  return seconds > largest - start ? largest : start + seconds;
}

Result<net::Response, Error> exchange(net::Request request) {
  request.timeout = token_timeout;
  request.follow_redirects = false;
  request.max_body_bytes = max_token_answer;
  Result<net::Response, net::HttpError> answer = net::send(request);
  if (answer) return std::move(*answer);
  if (answer.error() == net::HttpError::cancelled) return fail(Error::cancelled);
  return fail(answer.error() == net::HttpError::too_large ? Error::invalid_response
                                                          : Error::transport);
}

Result<net::Response, Error> post_form(const net::Url& url, const net::Pairs& form,
                                       const CancellationToken& stop) {
  const Secret body = net::secret_form(form);
  return exchange({.method = "POST",
                   .url = url.text,
                   .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                   .body = body.bytes(),
                   .cancellation = stop});
}

Result<TokenResponse, Error> parse_token(net::Response& response) {
  const Secret body = take_body(response);
  if (!response.is_success() || body.text().size() > max_token_answer) {
    return fail(Error::invalid_response);
  }
  Result<json::Value, json::Error> parsed = json::parse_secret(body.text());
  if (!parsed) return fail(Error::invalid_response);
  const account::WipedValue value{std::move(*parsed)};  // It holds both tokens.
  if (has_repeated_keys(value.value)) return fail(Error::invalid_response);
  Result<TokenAnswer, json::Error> answer = json::from_value<TokenAnswer>(value.value);
  if (!answer || answer->access_token.empty() || answer->refresh_token.empty() ||
      answer->expires_in == 0) {
    return fail(Error::invalid_response);
  }
  return TokenResponse{Secret(answer->access_token), answer->expires_in,
                       Secret(answer->refresh_token)};
}

Result<std::string, Error> bound_subject(std::string_view access_token, std::string_view user_id) {
  const std::vector<std::string_view> segments = text::split(access_token, '.');
  if (segments.size() != 3 || segments[1].size() > max_payload_text) {
    return fail(Error::invalid_response);
  }
  std::optional<Bytes> payload = base64::decode(segments[1], base64::Alphabet::url);
  if (!payload) return fail(Error::invalid_response);
  const Result<json::Value, json::Error> claims = json::parse(ByteView(*payload).text());
  wipe(*payload);
  if (!claims) return fail(Error::invalid_response);
  const std::string* sub = (*claims)["sub"].as_string();
  if (!sub || sub->empty() || sub->size() > max_subject) return fail(Error::invalid_response);
  if (*sub != user_id) return fail(Error::account_mismatch);
  return *sub;
}

Result<void, Error> validate_session(const net::Url& cloud, std::string_view access_token,
                                     std::string_view subject) {
  const std::optional<net::Url> url = cloud.join("api/v2/session");
  if (!url) return fail(Error::unavailable);
  net::Response response =
      TRY(exchange({.url = url->text, .authorization = net::bearer(access_token)}));
  const Secret body = take_body(response);
  if (!response.is_success()) return fail(Error::invalid_response);
  const Result<json::Value, json::Error> value = json::parse(body.text());
  const std::string* account = value ? (*value)["accountId"].as_string() : nullptr;
  if (!account || *account != subject) return fail(Error::invalid_response);
  return {};
}

Result<void, Error> remove(const Vault& vault, const std::optional<Config>& config,
                           std::string_view user_id) {
  if (!config) return fail(Error::unavailable);
  return remove_credential(vault, user_id, change_turn());
}

namespace {

// A refresh of one account under way, and what it answered once it has.
struct Flight {
  bool landed = false;
  std::optional<Secret> token;
  Error error = Error::unavailable;
};

struct Flights {
  std::map<std::string, std::shared_ptr<Flight>, std::less<>> under_way;
};

Guarded<Flights>& flights() {
  static Guarded<Flights> all;
  return all;
}

std::condition_variable& flight_landed() {
  static std::condition_variable landed;
  return landed;
}

constexpr std::chrono::milliseconds stop_look{50};

// Hands a refresh's answer to those who wait for it, also when the refresh ends by a defect.
class Landing {
 public:
  Landing(std::string key, std::shared_ptr<Flight> flight)
      : key_(std::move(key)), flight_(std::move(flight)) {}
  Landing(const Landing&) = delete;
  Landing& operator=(const Landing&) = delete;
  ~Landing() { land(fail(Error::unavailable)); }

  void land(const Result<Secret, Error>& answer) {
    {
      auto held = flights().lock();
      if (flight_->landed) return;
      flight_->landed = true;
      if (answer) {
        flight_->token = answer->copy();
      } else {
        flight_->error = answer.error();
      }
      if (const auto found = held->under_way.find(key_);
          found != held->under_way.end() && found->second == flight_) {
        held->under_way.erase(found);
      }
    }
    flight_landed().notify_all();
  }

 private:
  std::string key_;
  std::shared_ptr<Flight> flight_;
};

}  // namespace

Result<Secret, Error> Refresher::refresh(std::string_view user_id) const {
  if (!config) return fail(Error::unavailable);
  // A token that is still good needs neither the keyring nor a refresh, which may be waiting on
  // either. One that the keyring would not take is offered to it again by the refresh.
  if (!is_unsaved(vault, user_id)) {
    if (std::optional<Secret> token =
            remembered_token(vault, user_id, expiry_after(clock.unix_seconds(), refresh_margin))) {
      return std::move(*token);
    }
  }
  std::string key = vault.service + '\n' + std::string(user_id);
  std::shared_ptr<Flight> flight;
  {
    auto held = flights().lock();
    std::shared_ptr<Flight>& under_way = held->under_way[key];
    if (under_way) {
      flight = under_way;
      const auto until = std::chrono::steady_clock::now() + refresh_wait;
      while (!flight->landed) {
        if (stop.is_cancelled()) return fail(Error::cancelled);
        if (std::chrono::steady_clock::now() >= until) return fail(Error::timed_out);
        (void)held.wait_for(flight_landed(), stop_look, [&] { return flight->landed; });
      }
      if (flight->token) return flight->token->copy();
      return fail(flight->error);
    }
    under_way = flight = std::make_shared<Flight>();
  }
  Landing landing(std::move(key), flight);
  Result<Secret, Error> answer = refresh_alone(user_id);
  landing.land(answer);
  return answer;
}

Result<Secret, Error> Refresher::refresh_alone(std::string_view user_id) const {
  std::uint64_t changes_before = changes();
  const std::uint64_t removals_before = removals();
  std::optional<Credential> credential = TRY(read(vault, user_id));
  if (!credential) return fail(Error::unavailable);
  // The keyring refused it last time, and may take it now.
  if (is_unsaved(vault, user_id)) {
    ChangeTurn turn = change_turn();
    if (changes() != changes_before) return fail(Error::unavailable);
    changes_before = changes() + 1;  // The store asked in this turn.
    (void)write(vault, user_id, *credential, std::move(turn));
  }
  if (expiry_after(clock.unix_seconds(), refresh_margin) < credential->expires_at) {
    return std::move(credential->access_token);
  }

  const std::optional<net::Url> endpoint = config->issuer.join("oauth/token");
  if (!endpoint) return fail(Error::unavailable);
  net::Pairs form{{"grant_type", "refresh_token"},
                  {"client_id", config->client_id},
                  {"refresh_token", std::string(credential->refresh_token.text())}};
  Result<net::Response, Error> answer = post_form(*endpoint, form, stop);
  wipe(form.back().second);
  net::Response response = TRY(std::move(answer));
  // What another store or removal left since the read stays: a sign-out meanwhile is never
  // undone, nor a newer sign-in overwritten, by what this refresh learnt.
  const auto drop = [&](Error error) -> Result<Secret, Error> {
    ChangeTurn turn = change_turn();
    if (changes() == changes_before) TRY(remove_credential(vault, user_id, std::move(turn)));
    return fail(error);
  };
  if (response.status == 400) {
    const Secret body = take_body(response);
    const Result<json::Value, json::Error> value = json::parse(body.text());
    if (!value) return fail(Error::invalid_response);
    if ((*value)["error"] != "invalid_grant") return fail(Error::invalid_response);
    return drop(Error::invalid_grant);
  }
  TokenResponse tokens = TRY(parse_token(response));
  if (const Result<std::string, Error> bound = bound_subject(tokens.access_token.text(), user_id);
      !bound) {
    return drop(bound.error());
  }
  credential->access_token = tokens.access_token.copy();
  credential->refresh_token = std::move(tokens.refresh_token);
  credential->expires_at = expiry_after(clock.unix_seconds(), tokens.expires_in);
  ChangeTurn turn = change_turn();
  if (removals() != removals_before) return fail(Error::unavailable);
  if (changes() != changes_before) return std::move(tokens.access_token);
  // The issuer may have let the old refresh token go already, so the new one must outlive a
  // keyring that is locked or a disk that is full, or the phone would have to be connected again.
  if (!write(vault, user_id, *credential, std::move(turn), Refused::keep_unsaved)) {
    log_line("companion: the refreshed sign-in could not be stored, and is kept for this run");
  }
  // A sign-out asked while the keyring took the store is the change that stays.
  if (removals() != removals_before) return fail(Error::unavailable);
  return std::move(tokens.access_token);
}

}  // namespace vorlen::companion_auth
