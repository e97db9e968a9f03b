#pragma once

#include <cstdint>
#include <string>

#include "base/cancellation.h"
#include "base/clock.h"
#include "native/companion/auth/config.h"
#include "native/companion/auth/credential.h"
#include "native/net/http.h"

namespace vorlen::companion_auth {

// What the issuer's token endpoint answered.
struct TokenResponse {
  Secret access_token;
  std::uint64_t expires_in = 0;
  Secret refresh_token;
};

// Every exchange of this file allows 10 seconds and follows no redirect.
inline constexpr std::chrono::seconds token_timeout{10};
inline constexpr std::size_t max_token_answer = 65'536;

// Sends a request of this file. The answer's body is at most `max_token_answer` bytes. One ended by
// its cancellation is `cancelled`.
Result<net::Response, Error> exchange(net::Request request);
// Posts a form that carries a secret, and wipes its text afterwards.
Result<net::Response, Error> post_form(const net::Url& url, const net::Pairs& form,
                                       const CancellationToken& stop = {});
// A usable token answer: a 2xx status and both tokens with a lifetime. Wipes the body.
Result<TokenResponse, Error> parse_token(net::Response& response);
// The subject named by an access token, which must be `user_id`. The signature is the cloud's to
// check; this only keeps tokens of another account out.
Result<std::string, Error> bound_subject(std::string_view access_token, std::string_view user_id);
// Whether the cloud opens the account `subject` with this token.
Result<void, Error> validate_session(const net::Url& cloud, std::string_view access_token,
                                     std::string_view subject);

// `now` plus `seconds`, never past the largest value.
std::uint64_t expiry_after(std::int64_t now, std::uint64_t seconds);

// Removes the account's credential, as signing out does, in a turn of its own. A build
// without phone sync has none: `unavailable`.
Result<void, Error> remove(const Vault& vault, const std::optional<Config>& config,
                           std::string_view user_id);

// How long a caller waits for a refresh of its account that another caller has under way.
inline constexpr std::chrono::seconds refresh_wait{15};

// Where refreshing finds the credential and the issuer.
struct Refresher {
  std::optional<Config> config;
  Vault vault;
  const Clock& clock;
  // Ends this caller's own request to the issuer, or its wait for another caller's refresh:
  // `cancelled`. Those who wait for a refresh that its caller's stop ended are answered
  // `cancelled` too, and the next to ask refreshes again.
  CancellationToken stop{};

  // A bearer token for the account that is good for more than a minute, refreshed and stored
  // again when the stored one is not. An issuer that refuses the refresh token, or a refreshed
  // token of another account, removes the credential. One refresh of an account is under way at
  // a time: whoever asks meanwhile waits for its answer, at most `refresh_wait` (`timed_out`),
  // with nothing held. A refresh stores nothing over a credential stored or removed after it read.
  Result<Secret, Error> refresh(std::string_view user_id) const;

 private:
  Result<Secret, Error> refresh_alone(std::string_view user_id) const;
};

}  // namespace vorlen::companion_auth
