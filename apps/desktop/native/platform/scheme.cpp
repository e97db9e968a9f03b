/*
 * Splits a URL into path and query, leaving out its scheme, host and fragment.
 */
#include "native/platform/scheme.h"

#include <algorithm>

namespace vorlen::platform {

SchemeRequest SchemeRequest::from_url(std::string_view url) {
  url = url.substr(0, url.find('#'));
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    // With nothing after the host, the whole URL is removed and the path is empty.
    url.remove_prefix(std::min(url.find_first_of("/?", scheme + 3), url.size()));
  }
  const std::size_t mark = url.find('?');
  SchemeRequest request{.path = std::string(url.substr(0, mark))};
  if (mark != std::string_view::npos) request.query = url.substr(mark + 1);
  return request;
}

}  // namespace vorlen::platform
