#include "native/net/url.h"

#include <curl/curl.h>

#include <memory>

#include "base/text.h"

namespace vorlen::net {
namespace {

std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  return std::unique_ptr<char, decltype(&curl_free)>(text, curl_free).get();
}

// Each reference is resolved against what came before it.
std::optional<Url> resolve(std::initializer_list<std::string_view> references) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  CURLU* url = handle.get();
  for (const std::string_view reference : references) {
    if (reference.contains('\0') || curl_url_set(url, CURLUPART_URL, std::string(reference).c_str(),
                                                 CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  return Url{
      .text = part_of(url, CURLUPART_URL).value_or(""),
      .scheme = part_of(url, CURLUPART_SCHEME).value_or(""),
      .user = part_of(url, CURLUPART_USER),
      .password = part_of(url, CURLUPART_PASSWORD),
      .host = text::ascii_lower(part_of(url, CURLUPART_HOST).value_or("")),
      .port = part_of(url, CURLUPART_PORT),
      .path = part_of(url, CURLUPART_PATH).value_or("/"),
      .query = part_of(url, CURLUPART_QUERY),
      .fragment = part_of(url, CURLUPART_FRAGMENT),
  };
}

std::string form_word(std::string_view word) {
  std::string encoded;
  for (const char c : word) {
    if (text::is_alnum(c) || std::string_view("*-._").contains(c)) {
      encoded += c;
    } else {
      encoded += c == ' ' ? "+" : '%' + text::ascii_upper(text::to_hex(std::string_view(&c, 1)));
    }
  }
  return encoded;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  return resolve({text});
}

std::optional<Url> Url::of_host(std::string_view host) {
  host = text::trim(host);
  // With no host, the first word of a path would be taken for one.
  if (host.empty() || host.starts_with('/')) return std::nullopt;
  std::optional<Url> url =
      parse(text::contains(host, "://") ? std::string(host) : "https://" + std::string(host));
  if (!url || url->scheme != "https" || url->user || url->password || url->query || url->fragment)
    return std::nullopt;
  return url;
}

std::optional<Url> Url::join(std::string_view reference) const {
  return resolve({text, reference});
}

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto escaped = text[i] == '%' ? text::from_hex(text.substr(i + 1, 2)) : std::nullopt;
    const bool is_escape = escaped && !escaped->empty();
    decoded += is_escape ? static_cast<char>(escaped->front()) : text[i];
    if (is_escape) i += 2;
  }
  return decoded;
}

std::string form_encoded(const Pairs& pairs) {
  std::vector<std::string> pieces;
  pieces.reserve(pairs.size());
  for (const auto& [key, value] : pairs) pieces.push_back(form_word(key) + '=' + form_word(value));
  return text::join(pieces, "&");
}

}  // namespace vorlen::net
