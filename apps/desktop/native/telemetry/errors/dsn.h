#pragma once

#include "native/net/http.h"

namespace vorlen::telemetry {

// Where the crash-report service takes envelopes, and the key that it wants with them.
class Dsn {
 public:
  // From "https://<key>@<host>/<project>"; nothing for a blank or malformed one.
  static std::optional<Dsn> parse(std::string_view text);

  // The request that posts `envelope`, which must outlive it.
  net::Request request(ByteView envelope, std::chrono::seconds timeout) const;

 private:
  std::string endpoint_;
  std::string public_key_;
};

}  // namespace vorlen::telemetry
