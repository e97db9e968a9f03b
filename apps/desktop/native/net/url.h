#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/secret.h"

namespace vorlen::net {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An absolute URL, in its parts. None of them is decoded.
struct Url {
  std::string text;  // The whole, normalised.
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::optional<std::string> port;  // Only when it is written out.
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static std::optional<Url> parse(std::string_view text);
  // The root of a host from the build settings, given bare or as an https URL. Nothing for a blank
  // one, or for a URL with credentials, a query or a fragment.
  static std::optional<Url> of_host(std::string_view host);

  // Resolves a relative reference against this.
  std::optional<Url> join(std::string_view reference) const;
};

// Turns each "%" with two hex digits into its byte, and leaves any other "%" as it is. It is made
// in one buffer, so a caller that wipes it leaves no copy of a secret behind.
std::string percent_decoded(std::string_view text);
// A query or form body: "a=1&b=x+y", made in one buffer.
std::string form_encoded(const Pairs& pairs);
// The same, for a form that carries a code or a token.
Secret secret_form(const Pairs& pairs);

}  // namespace vorlen::net
