#pragma once

#include <optional>
#include <string>

#include "base/secret.h"
#include "native/account/callback/callback_service.h"
#include "native/account/config.h"

// The account's calls to the cloud service. Each blocks its caller.
namespace vorlen::account {

enum class Failure { invalid_code, network, unexpected };
enum class ReadFailure { network, invalid, unauthorized, not_found };

struct TokenUser {
  std::string id;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
};

// A session token as the service issued it. The token is wiped when this is destroyed.
struct TokenResponse {
  std::string token;
  std::string expires_at;  // RFC 3339.
  std::string session_id;
  TokenUser user;

  TokenResponse() = default;
  TokenResponse(TokenResponse&&) noexcept = default;
  TokenResponse& operator=(TokenResponse&&) noexcept = default;
  ~TokenResponse() { wipe(token); }

  // The expiry in Unix seconds, if the token is usable: well formed, and good for a minute more.
  Result<std::uint64_t, Failure> expiry(std::uint64_t now) const;
};

struct MeUser {
  std::string id;
  std::string email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
};
struct MeResponse {
  MeUser user;
};

class Cloud {
 public:
  virtual ~Cloud() = default;
  virtual Result<TokenResponse, Failure> redeem(const auth_config::AuthConfig& config,
                                                const auth_callback::CompletedSignIn& sign_in) = 0;
  // Best effort: a failure is only noted on standard error.
  virtual void revoke(const auth_config::AuthConfig& config, std::string_view token) = 0;
  virtual bool online(const auth_config::AuthConfig& config) = 0;
  virtual Result<MeResponse, ReadFailure> profile(const auth_config::AuthConfig& config,
                                                  std::string_view token) = 0;
};

class HttpCloud final : public Cloud {
 public:
  Result<TokenResponse, Failure> redeem(const auth_config::AuthConfig& config,
                                        const auth_callback::CompletedSignIn& sign_in) override;
  void revoke(const auth_config::AuthConfig& config, std::string_view token) override;
  bool online(const auth_config::AuthConfig& config) override;
  Result<MeResponse, ReadFailure> profile(const auth_config::AuthConfig& config,
                                          std::string_view token) override;
};

}  // namespace vorlen::account
