/*
 * Finds out whether a URL's host accepts a TCP connection before a deadline. Reachability::online
 * runs the probe on a detached thread and waits for it no longer than its timeout, because a name
 * lookup cannot be cut short. A probe that overruns leaves its future in pending_, and until that
 * is ready later calls answer false at once. The mutex guards pending_ and is held for the whole
 * call.
 */
#include "native/account/reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "base/thread.h"
#include "native/net/http.h"
#include "native/net/url.h"

namespace vorlen::account::reachability {
namespace {

using Clock = std::chrono::steady_clock;

// A port written in the URL wins; otherwise the scheme decides, with 443 for https and whatever is
// not listed.
std::uint16_t port_of(const net::Url& url) {
  if (url.port) return static_cast<std::uint16_t>(std::stoi(*url.port));
  if (url.scheme == "http" || url.scheme == "ws") return 80;
  if (url.scheme == "ftp") return 21;
  return 443;
}

bool connect_within(const addrinfo& address, Clock::time_point deadline) {
  // Non-blocking, so that connect returns at once and the waiting is done by poll, which takes a
  // time limit.
  const int socket_fd = ::socket(
      address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (socket_fd < 0) return false;
  const ScopeExit closed([&] { ::close(socket_fd); });
  if (::connect(socket_fd, address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative timeout would make poll wait without end.
  if (left <= 0) return false;
  pollfd waiting{.fd = socket_fd, .events = POLLOUT, .revents = 0};
  if (::poll(&waiting, 1, static_cast<int>(left)) != 1) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  // The socket also becomes ready when the connection fails, so SO_ERROR has to tell success from
  // refusal.
  return ::getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

bool connect_probe(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  // Tests send every request to a server of their own, and so this too.
  const std::optional<int> loopback = net::loopback_port();
  const std::string target = loopback ? "127.0.0.1" : host;
  const std::string service = std::to_string(loopback ? *loopback : port);
  addrinfo hints{};
  // Asking for stream sockets keeps each address from being listed once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(target.c_str(), service.c_str(), &hints, &found) != 0) return false;
  const ScopeExit freed([&] { ::freeaddrinfo(found); });
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    // The lookup takes no deadline and may have used it up. All addresses share the one deadline
    // rather than getting a fresh one each.
    if (Clock::now() >= deadline) return false;
    if (connect_within(*address, deadline)) return Clock::now() < deadline;
  }
  return false;
}

bool Reachability::online(const std::string& url) {
  const auto parsed = net::Url::parse(url);
  if (!parsed || parsed->host.empty()) return false;
  const std::unique_lock lock(mutex_, std::try_to_lock);
  // Another caller is in the middle of a probe; false now is preferred to waiting behind it.
  if (!lock) return false;
  if (pending_) {
    if (pending_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    // The old answer belongs to an earlier call, so it is dropped and a new probe starts.
    pending_.reset();
  }
  const Clock::time_point deadline = Clock::now() + timeout_;
  std::promise<bool> answer;
  std::future<bool> answered = answer.get_future();
  auto probed = Thread::spawn("account-reachability",
                              [probe = probe_, host = parsed->host, port = port_of(*parsed),
                               deadline, answer = std::move(answer)]() mutable {
                                const bool reached = probe(host, port, deadline);
                                answer.set_value(reached && Clock::now() < deadline);
                              });
  if (!probed) return false;
  // The thread owns copies of all it uses, and a future made from a promise does not block when
  // destroyed, so neither side has to wait for the other.
  probed->detach();
  if (answered.wait_until(deadline) != std::future_status::ready) {
    pending_ = std::move(answered);
    return false;
  }
  return answered.get();
}

Reachability& Reachability::shared() {
  static Reachability reachability;
  return reachability;
}

}  // namespace vorlen::account::reachability
