#include "native/net/url.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "base/secret.h"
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
    if (reference.contains('\0')) return std::nullopt;
    // A link may carry a code, so the copy that ends it with a null is wiped.
    std::string terminated(reference);
    const CURLUcode set =
        curl_url_set(url, CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME);
    wipe(terminated);
    if (set != CURLUE_OK) return std::nullopt;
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

bool is_plain(char c) {
  return text::is_alnum(c) || std::string_view("*-._").contains(c);
}

// Hands `pairs` to `put` piece by piece as a form writes them, so that no piece of a value is
// copied on the way: a form may carry a code or a token.
template <class Put>
void put_form(const Pairs& pairs, Put&& put) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  const auto put_word = [&](std::string_view word) {
    for (const char c : word) {
      const auto byte = static_cast<unsigned char>(c);
      const std::array<char, 3> escaped{'%', hex[byte >> 4], hex[byte & 15]};
      put(is_plain(c) ? std::string_view(&c, 1)
          : c == ' '  ? std::string_view("+")
                      : std::string_view(escaped.data(), escaped.size()));
    }
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) put("&");
    put_word(pairs[i].first);
    put("=");
    put_word(pairs[i].second);
  }
}

std::size_t form_size(const Pairs& pairs) {
  std::size_t size = 0;
  put_form(pairs, [&](std::string_view piece) { size += piece.size(); });
  return size;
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
  decoded.reserve(text.size());  // Never longer, so it never moves.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto escaped = text[i] == '%' ? text::from_hex(text.substr(i + 1, 2)) : std::nullopt;
    const bool is_escape = escaped && !escaped->empty();
    decoded += is_escape ? static_cast<char>(escaped->front()) : text[i];
    if (is_escape) i += 2;
  }
  return decoded;
}

std::string form_encoded(const Pairs& pairs) {
  std::string form;
  form.reserve(form_size(pairs));
  put_form(pairs, [&](std::string_view piece) { form += piece; });
  return form;
}

Secret secret_form(const Pairs& pairs) {
  Secret form;
  form.reserve(form_size(pairs));
  put_form(pairs, [&](std::string_view piece) { form.append(piece); });
  return form;
}

}  // namespace vorlen::net
