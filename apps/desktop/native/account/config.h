#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "native/account/callback/callback_service.h"
#include "native/bridge/build_settings.h"
#include "native/platform/desktop.h"

namespace vorlen::auth_config {

// The peer knows this platform by this word.
constexpr std::string_view platform_word = "macos";

struct AuthConfig {
  std::string api_base;      // https, without a trailing "/".
  std::string web_callback;  // The web page that hands the code on to the desktop.
  std::string client_id;
  std::optional<std::string> sign_in_page;
};

enum class ConfigError { development, unknown_app, not_configured };

// Only the release build signs in, and only where the build names its hosts.
Result<AuthConfig, ConfigError> for_app(const bridge::BuildSettings& settings);

}  // namespace vorlen::auth_config

namespace vorlen::account {

// The sign-in page for this attempt, with its PKCE challenge. The same attempt gives the same URL.
std::optional<std::string> browser_url(const auth_config::AuthConfig& config,
                                       const auth_callback::PendingSignIn& pending);
// The S256 challenge of a PKCE verifier.
std::string pkce_challenge(std::string_view verifier);

class Browser {
 public:
  virtual ~Browser() = default;
  virtual bool open(const std::string& url) = 0;
};

// The desktop's web browser, started on a thread of its own so that the caller, who may hold the
// account's lock, never waits for the desktop. One opening at a time: another while it lasts is
// refused rather than queued. A browser that could not be opened leaves the user the actions to
// open it again or to copy the link.
class SystemBrowser final : public Browser {
 public:
  explicit SystemBrowser(std::shared_ptr<platform::Desktop> desktop)
      : desktop_(std::move(desktop)) {}
  bool open(const std::string& url) override;

 private:
  std::shared_ptr<platform::Desktop> desktop_;
  std::shared_ptr<std::atomic<bool>> opening_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vorlen::account
