/*
 * Turns the build's settings into a sign-in configuration, builds the link for one sign-in attempt
 * and opens it in the browser. for_app yields the AuthConfig that browser_url combines with a
 * pending sign-in, and the resulting link goes to SystemBrowser::open. That last step runs on a
 * detached thread, guarded by one atomic flag that has to be cleared on every way out.
 */
#include "native/account/config.h"

#include "base/base64.h"
#include "base/hash.h"
#include "base/log.h"
#include "native/bridge/reporting.h"
#include "native/net/url.h"

namespace vorlen::auth_config {

Result<AuthConfig, ConfigError> for_app(const bridge::BuildSettings& settings) {
  if (settings.flavour() == bridge::Flavour::development) return fail(ConfigError::development);
  if (settings.flavour() != bridge::Flavour::release) return fail(ConfigError::unknown_app);
  const auto api = net::Url::of_host(settings.cloud_host);
  const auto sign_in = net::Url::of_host(settings.sign_in_host);
  if (!api || !sign_in || settings.sign_in_client_id.empty())
    return fail(ConfigError::not_configured);
  const auto root = [](const net::Url& url) {
    std::string text = url.text;
    while (text.ends_with('/')) text.pop_back();
    return text;
  };
  return AuthConfig{.api_base = root(*api),
                    .web_callback = root(*sign_in) + "/auth/callback",
                    .client_id = settings.sign_in_client_id,
                    .sign_in_page = root(*sign_in) + "/sign-in"};
}

}  // namespace vorlen::auth_config

namespace vorlen::account {
namespace {

std::string with_query(const net::Url& url, const net::Pairs& pairs) {
  std::string text = url.text;
  const std::size_t hash = text.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = text.substr(hash);
    text.resize(hash);
  }
  // An empty query means the text already ends in "?", so no separator is added.
  text += url.query ? (url.query->empty() ? "" : "&") : "?";
  return text + net::form_encoded(pairs) + fragment;
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // The raw digest is encoded, not its hex form: 32 bytes give 43 characters.
  return base64::encode(sha256(verifier), base64::Alphabet::url);
}

std::optional<std::string> browser_url(const auth_config::AuthConfig& config,
                                       const auth_callback::PendingSignIn& pending) {
  const auto callback = net::Url::parse(config.web_callback);
  if (!callback) return std::nullopt;
  const std::string inner =
      with_query(*callback, {{"state", pending.state},
                             {"code_challenge", pkce_challenge(pending.verifier)},
                             {"code_challenge_method", "S256"},
                             {"client_id", config.client_id},
                             {"redirect_uri", pending.redirect},
                             {"platform", std::string(auth_config::platform_word)}});
  if (!config.sign_in_page) return std::nullopt;
  const auto page = net::Url::parse(*config.sign_in_page);
  if (!page) return std::nullopt;
  // The inner link travels as a single value and is encoded a second time, so its "&" and "="
  // cannot be taken for parts of the outer query.
  return with_query(*page, {{"redirect_url", inner}});
}

bool SystemBrowser::open(const std::string& url) {
  // The exchange tests and takes the flag in one step, so of two callers at once only one goes on.
  // A null desktop returns before the flag is taken.
  if (!desktop_ || opening_->exchange(true)) return false;
  // The thread shares ownership of the desktop and the flag, so it may outlive this object.
  const IoResult<void> started = reported::spawn_detached(
      "account-browser", std::nullopt, [desktop = desktop_, opening = opening_, url] {
        if (!desktop->open_url(url)) log_line("account: the browser could not be opened");
        opening->store(false);
      });
  // The thread never ran, so the flag is released here; otherwise every later opening would be
  // refused.
  if (!started) opening_->store(false);
  return started.has_value();
}

}  // namespace vorlen::account
