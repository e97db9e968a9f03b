#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace vorlen::platform {

// A request of the page to one of our own URL schemes.
struct SchemeRequest {
  std::string method = "GET";
  std::string path;                  // From its "/", not decoded.
  std::optional<std::string> query;  // Without its "?".
  std::optional<std::string> if_none_match;

  static SchemeRequest from_url(std::string_view url);
};

struct SchemeResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  Bytes body;
};

// Called exactly once, from any thread.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

}  // namespace vorlen::platform
