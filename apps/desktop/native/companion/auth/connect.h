#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "native/companion/auth/identity.h"
#include "native/companion/auth/tokens.h"

// Connecting this computer for phone sync: tokens of its own for the signed-in account, through
// the issuer's page in the browser, which comes back to a listener on the loopback address.
namespace vorlen::companion_auth {

inline constexpr std::string_view callback_path = "/companion/callback";
inline constexpr std::string_view scope = "openid profile email offline_access";
inline constexpr std::chrono::seconds callback_wait{300};

struct ConnectEnv {
  std::optional<Config> config;
  std::optional<net::Url> cloud;
  Identity& identity;
  Vault vault;
  const Clock& clock;
  // Shows the issuer's page; false when no browser could be asked.
  std::function<bool(const std::string& url)> open_browser;
};

// Stores a credential for `user_id` once the browser has come back with a code for that account
// and the cloud has confirmed it, unless the attempt is cancelled or superseded, or the desktop's
// sign-in is no longer `generation` of `user_id`.
Result<void, Error> connect(const ConnectEnv& env, std::uint64_t generation,
                            std::string_view user_id);

// Cancels the running attempt, if there is one.
void cancel_connect();

// What the listener answers for one request head. Exposed for its tests.
struct CallbackVerdict {
  enum class Kind { bad_request, code, denied, failed };
  Kind kind = Kind::bad_request;
  Secret code;
};
CallbackVerdict judge_callback(std::string_view head, int port, std::span<const std::uint8_t> state,
                               const net::Url& issuer);

}  // namespace vorlen::companion_auth
