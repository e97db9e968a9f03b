#pragma once

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/named_enum.h"
#include "base/result.h"

// The one strict grammar of the links that other applications can hand us.
namespace vorlen::deep_link {

constexpr std::size_t max_url_bytes = 2048;

// The schemes that this build's desktop entry claims. The parser knows more.
constexpr std::array<std::string_view, 1> registered_schemes = {"vorlen-beta"};

NAMED_ENUM(DeepLinkRoute, auth_callback, gallery, image, phone_sync_connect);

// A call-back's parameters carry a sign-in code, so they are wiped when the link is let go.
struct DeepLink {
  DeepLink() = default;
  DeepLink(DeepLink&&) = default;
  DeepLink& operator=(DeepLink&&) = default;
  ~DeepLink();

  std::string scheme;  // In lower case.
  DeepLinkRoute route = DeepLinkRoute::auth_callback;
  std::string id;                                           // Of a gallery or an image.
  std::vector<std::pair<std::string, std::string>> params;  // In order, not decoded.
};

enum class DeepLinkError {
  malformed,
  unknown_scheme,
  too_long,
  unknown_route,
  bad_segment,
  bad_params
};

std::string_view message_of(DeepLinkError error);

Result<DeepLink, DeepLinkError> parse(std::string_view url);

// Whether the sign-in call-back of every registered scheme passes the grammar: a build whose do not
// could never complete a sign-in.
Result<void, DeepLinkError> check_registered_schemes(
    std::span<const std::string_view> schemes = registered_schemes);

}  // namespace vorlen::deep_link
