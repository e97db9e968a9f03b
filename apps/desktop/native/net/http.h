#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "base/bytes.h"
#include "base/cancellation.h"
#include "base/result.h"
#include "base/secret.h"
#include "files/descriptor.h"
#include "native/net/url.h"

// The one HTTP client. It speaks only https, checks every certificate and never retries.
namespace vorlen::net {

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // By lower-case name.
  Bytes body;

  bool is_success() const { return status >= 200 && status <= 299; }
  std::optional<std::uint64_t> content_length() const;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Pairs headers;
  // The value of the "Authorization" header, which every copy on the way wipes.
  Secret authorization;
  ByteView body;

  // For the whole exchange, for making the connection, and for a silence; zero is no limit.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  std::chrono::milliseconds connect_timeout{};
  std::chrono::seconds idle_timeout{};

  std::uint64_t max_body_bytes = 16 << 20;
  bool follow_redirects = false;
  bool use_system_proxy = true;
  CancellationToken cancellation;

  // Takes the body piece by piece, in place of `Response::body`. Answering false ends the exchange.
  std::function<bool(const Response& head, ByteView piece)> receive;
};

enum class HttpError {
  unreachable,  // No trusted connection came about.
  timed_out,
  cancelled,
  too_large,
  stopped,  // By `Request::receive`.
  broken,   // Anything else, such as a connection that ended early.
};

// "Bearer " and `token`, made in one buffer.
Secret bearer(std::string_view token);

// Waits for the answer. Any status is an answer. Each thread keeps its own connections open.
Result<Response, HttpError> send(const Request& request);

// Sends every request of this process to one port of this computer, and trusts only `authority`.
// The driver calls this for tests; the application has no way to.
void route_to_loopback(int port, const Path& authority);
// That port, while every request goes there.
std::optional<int> loopback_port();

}  // namespace vorlen::net
