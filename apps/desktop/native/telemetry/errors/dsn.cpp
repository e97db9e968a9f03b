/*
 * Turns a configured DSN into an HTTPS envelope endpoint and a key, and wraps a serialized
 * envelope in the POST that delivers it, with the key and the current time in the auth header.
 */
#include "native/telemetry/errors/dsn.h"

#include <fmt/core.h>

#include "base/clock.h"
#include "base/text.h"

namespace vorlen::telemetry {

std::optional<Dsn> Dsn::parse(std::string_view text) {
  const std::optional<net::Url> url = net::Url::parse(text::trim(text));
  if (!url || url->scheme != "https" || url->user.value_or("").empty()) return std::nullopt;
  // The last path segment is the project, and whatever comes before it is kept as a prefix: the
  // path /relay/7 becomes /relay/api/7/envelope/.
  const std::size_t slash = url->path.rfind('/');
  const std::string project = url->path.substr(slash + 1);
  if (!text::is_decimal(project)) return std::nullopt;

  Dsn dsn;
  dsn.endpoint_ =
      fmt::format("https://{}{}{}/api/{}/envelope/", url->host, url->port ? ":" + *url->port : "",
                  url->path.substr(0, slash), project);
  dsn.public_key_ = *url->user;
  return dsn;
}

net::Request Dsn::request(ByteView envelope, std::chrono::seconds timeout) const {
  const std::string auth =
      fmt::format("Sentry sentry_key={}, sentry_version=7, sentry_timestamp={}", public_key_,
                  system_clock().unix_seconds());
  return {.method = "POST",
          .url = endpoint_,
          .headers = {{"X-Sentry-Auth", auth}, {"Content-Type", "application/x-sentry-envelope"}},
          .body = envelope,
          .timeout = timeout};
}

}  // namespace vorlen::telemetry
