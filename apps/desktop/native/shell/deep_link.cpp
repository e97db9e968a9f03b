/*
 * Checks a raw link against a closed grammar and copies its parts into a DeepLink. Tests run from
 * cheap to specific, namely length, characters and separator, scheme, route, then parameters, and
 * the first to fail decides the error. Percent escapes are checked but left undecoded, and a
 * fragment is dropped.
 */
#include "native/shell/deep_link.h"

#include <algorithm>

#include "base/secret.h"
#include "base/text.h"

namespace vorlen::deep_link {
namespace {

using enum DeepLinkError;
using Status = Result<void, DeepLinkError>;

// read_params refuses a ninth parameter before adding it, so a vector reserved for this many does
// not reallocate.
constexpr std::size_t max_params = 8;

// Wider than registered_schemes: parse accepts all of these, and DeepLinkDispatcher::accept then
// refuses those that this build did not register.
constexpr std::array<std::string_view, 6> known_schemes = {
    "vorlen", "vorlen2", "vorlen-dev", "vorlen2dev", "vorlen-beta", "vorlen2beta"};

// What stands before and after the first `mark`.
std::pair<std::string_view, std::string_view> cut(std::string_view text, char mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

bool is_word(std::string_view text, std::size_t longest, std::string_view also_allowed) {
  return !text.empty() && text.size() <= longest && std::ranges::all_of(text, [&](char c) {
    return text::is_alnum(c) || also_allowed.contains(c);
  });
}

bool is_well_formed(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // here as control characters. They pass, and a parameter value holding one fails later as
    // bad_params.
    if (static_cast<unsigned char>(url[i]) <= ' ' || url[i] == '\x7F') return false;
    if (url[i] == '%' && (i + 2 >= url.size() || !text::from_hex(url.substr(i + 1, 2))))
      return false;
  }
  return true;
}

// Trailing slashes go before the split, so "image/ab//" has the id "ab", while "image/" shrinks to
// one segment and is an unknown route, not a bad segment. Route names are case-sensitive.
Status read_route(std::string_view path, DeepLink& link) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::vector<std::string_view> segments = text::split(path, '/');
  if (path == "auth/callback") {
    link.route = DeepLinkRoute::auth_callback;
  } else if (path == "phone-sync/connect") {
    link.route = DeepLinkRoute::phone_sync_connect;
  } else if (segments.size() == 2 && (segments[0] == "gallery" || segments[0] == "image")) {
    if (!is_word(segments[1], 128, "_-")) return fail(bad_segment);
    link.route = segments[0] == "image" ? DeepLinkRoute::image : DeepLinkRoute::gallery;
    link.id = segments[1];
  } else {
    return fail(unknown_route);
  }
  return {};
}

Status read_params(std::string_view query, DeepLink& link) {
  link.params.reserve(max_params);  // Growing would free a copy unwiped.
  for (const std::string_view piece : text::split(query, '&')) {
    // Empty pieces, as in "a=1&&b", are skipped and do not count towards the limit.
    if (piece.empty()) continue;
    const auto [key, value] = cut(piece, '=');
    if (!is_word(key, 32, "_") || value.size() > 512 || !text::is_ascii(value) ||
        link.params.size() == max_params) {
      return fail(bad_params);
    }
    link.params.emplace_back(key, value);
  }
  return {};
}

}  // namespace

DeepLink::~DeepLink() {
  for (auto& [key, value] : params) {
    wipe(key);
    wipe(value);
  }
}

std::string_view message_of(DeepLinkError error) {
  switch (error) {
    case malformed: return "not a URL with a scheme";
    case unknown_scheme: return "scheme is not a Vorlen scheme";
    case too_long: return "link is too long";
    case unknown_route: return "route is not allowed";
    case bad_segment: return "a route segment is empty, too long, or has disallowed characters";
    case bad_params: return "query parameters are malformed, too many, or too long";
  }
  std::unreachable();
}

Result<DeepLink, DeepLinkError> parse(std::string_view url) {
  // Tested first, so that the scans below run over a bounded length.
  if (url.size() > max_url_bytes) return fail(too_long);
  const std::size_t separator = url.find("://");
  if (!is_well_formed(url) || separator == std::string_view::npos) return fail(malformed);

  DeepLink link;
  link.scheme = text::ascii_lower(url.substr(0, separator));
  if (std::ranges::find(known_schemes, link.scheme) == known_schemes.end())
    return fail(unknown_scheme);
  // The fragment is cut off before the query is sought: in "image/x#c?d=1" the question mark
  // belongs to the fragment, and there are no parameters.
  const auto [path, query] = cut(cut(url.substr(separator + 3), '#').first, '?');
  TRY(read_route(path, link));
  TRY(read_params(query, link));
  return link;
}

Result<void, DeepLinkError> check_registered_schemes(std::span<const std::string_view> schemes) {
  for (const std::string_view scheme : schemes)
    TRY(parse(std::string(scheme) + "://auth/callback"));
  return {};
}

}  // namespace vorlen::deep_link
