/*
 * Turns the build's settings into the addresses and client id that sign-in and sync use, or into
 * nothing when a part is missing or malformed. Both hosts pass the same check.
 */
#include "native/companion/auth/config.h"

#include <algorithm>

#include "base/text.h"

namespace vorlen {
namespace {

// A host setting reduced to a bare https root; anything with a port, credentials, a path, a
// query or a fragment is refused.
std::optional<net::Url> release_root(const bridge::BuildSettings& settings, std::string_view host) {
  if (settings.flavour() != bridge::Flavour::release) return std::nullopt;
  std::optional<net::Url> url = net::Url::of_host(host);
  if (!url || url->scheme != "https" || url->host.empty() || url->port || url->user ||
      url->password || url->path != "/" || url->query || url->fragment) {
    return std::nullopt;
  }
  return url;
}

bool valid_client_id(std::string_view id) {
  // Exactly 16 ASCII letters or digits, compared by range so that the locale has no say.
  return id.size() == 16 && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

}  // namespace

std::optional<net::Url> companion_cloud::base(const bridge::BuildSettings& settings) {
  return release_root(settings, settings.cloud_host);
}

std::optional<companion_auth::Config> companion_auth::config(
    const bridge::BuildSettings& settings) {
  // The cloud root isn't part of the result, but connect can't finish without one, so sign-in is
  // off when it is absent.
  if (!companion_cloud::base(settings)) return std::nullopt;
  std::optional<net::Url> issuer = release_root(settings, settings.sign_in_host);
  if (!issuer || !valid_client_id(settings.sign_in_client_id)) return std::nullopt;
  return Config{std::move(*issuer), settings.sign_in_client_id};
}

}  // namespace vorlen
