#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/bytes.h"

namespace vorlen::platform {

// A request of the page to one of our own URL schemes.
struct SchemeRequest {
  std::string method = "GET";
  std::string path;   // From its "/", not decoded.
  std::string query;  // Without its "?".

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
