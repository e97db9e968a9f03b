#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/descriptor.h"

namespace vorlen::testing {

// An HTTPS server on this computer with a certificate authority of its own, which stands in for
// every host under "vorlen.test". `Driver::Options::server` sends the application's requests here.
class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string host;
    std::string path;                                // Decoded, without its query.
    std::multimap<std::string, std::string> params;  // Of the query, or of a form.
    std::map<std::string, std::string> headers;      // By lower-case name.
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
  };
  // Called on the server's threads, several at once. Without one, every answer is an empty 200.
  using Handler = std::function<Response(const Request&)>;

  explicit LoopbackServer(Handler handler = nullptr);
  ~LoopbackServer();

  int port() const;
  // The file with the authority's certificate.
  Path authority() const;

  // Every request so far, noted on arrival.
  std::vector<Request> requests() const;
  // The first request that `matches`, once it has arrived; throws if it never does.
  Request await(const std::function<bool(const Request&)>& matches) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorlen::testing
