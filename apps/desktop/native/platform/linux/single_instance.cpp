#include "native/platform/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/scope_exit.h"
#include "base/secret.h"
#include "base/text.h"
#include "base/thread.h"
#include "files/dir.h"

namespace vorlen::callback_proxy {
namespace {

using namespace std::literals;
using namespace std::chrono_literals;
using files::Descriptor;

// A message is a working folder, in whose place we put the launch's activation if it has one, two
// NULs, and the launch's arguments with a NUL between them.
constexpr std::string_view greeting = "\0\0vorlen"sv;
constexpr std::size_t max_url_bytes = 2048;
constexpr std::size_t max_activation_bytes = 256;
constexpr auto accept_pause = 100ms;
constexpr auto lock_poll = 20ms;
// Names the descriptor of the startup lock that the program which started this one passed on.
constexpr const char* passed_lock_variable = "VORLEN_STARTUP_LOCK_FD";

IoResult<void> checked(long result) {
  if (result < 0) return fail(IoError::last_os_error());
  return {};
}

// A new socket, after `connect` or `bind` to `path`.
IoResult<Descriptor> open_socket(const Path& path, int (*attach)(int, const sockaddr*, socklen_t)) {
  sockaddr_un address{.sun_family = AF_UNIX};
  if (path.native().size() >= sizeof address.sun_path)
    return fail(IoError::from_errno(ENAMETOOLONG));
  std::ranges::copy(path.native(), address.sun_path);
  Descriptor opened(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  TRY(checked(opened.fd()));
  TRY(checked(attach(opened.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address)));
  return opened;
}

// Refuses a peer of another user, and bounds every wait for one of our own.
IoResult<void> admit_peer(const Descriptor& connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(connection.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != geteuid()) {
    return fail(IoError{IoErrorKind::permission_denied, "foreign callback instance"});
  }
  const timeval limit{.tv_sec = 2};
  TRY(checked(setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit)));
  return checked(setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit));
}

// Plain printable words only: a token is handed on to the desktop as it is.
bool is_activation(std::string_view token) {
  return !token.empty() && token.size() <= max_activation_bytes &&
         std::ranges::all_of(token, [](char c) { return c > ' ' && c < 0x7f; });
}

// The launch at the other end: its link, if it has exactly one, and its activation.
IoResult<Launched> receive(const Descriptor& connection) {
  TRY(admit_peer(connection));
  std::array<char, 4 * max_url_bytes> buffer{};
  const ScopeExit forget([&] { wipe(buffer.data(), buffer.size()); });
  const ssize_t length = recv(connection.fd(), buffer.data(), buffer.size(), MSG_WAITALL);
  TRY(checked(length));
  const std::string_view message(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t start = message.find("\0\0"sv);
  if (start == std::string_view::npos)
    return fail(IoError{IoErrorKind::invalid_data, "not a launch"});
  const std::vector<std::string_view> arguments = text::split(message.substr(start + 2), '\0');
  Launched launched;
  if (arguments.size() == 2) launched.url = std::string(arguments[1]);
  if (const std::string_view token = message.substr(0, start); is_activation(token)) {
    launched.activation = std::string(token);
  }
  return launched;
}

bool same_file(int one, int other) {
  struct stat first{};
  struct stat second{};
  return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The startup lock that the program which started this one passed on, when it is `lock` itself:
// this process then holds it already, without waiting.
std::optional<files::File> passed_lock(const files::File& lock) {
  const char* passed = std::getenv(passed_lock_variable);
  if (passed == nullptr) return std::nullopt;
  const int fd = std::atoi(passed);
  ::unsetenv(passed_lock_variable);  // Not for what this program starts in turn.
  if (fd <= STDERR_FILENO || !same_file(fd, lock.fd())) return std::nullopt;
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return files::File(Descriptor(fd));
}

IoResult<void> take(const files::File& lock, std::optional<std::chrono::milliseconds> patience) {
  if (!patience) return lock.lock();
  const auto deadline = std::chrono::steady_clock::now() + *patience;
  while (!TRY(lock.try_lock())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(IoError{IoErrorKind::timed_out, "another launch holds the startup lock"});
    }
    std::this_thread::sleep_for(lock_poll);
  }
  return {};
}

}  // namespace

struct Listener::Shared {
  Descriptor socket;
  std::atomic<bool> stopped = false;
};

IoResult<Descriptor> lock_startup(const Path& runtime_folder, std::string_view identifier,
                                  std::optional<std::chrono::milliseconds> patience) {
  const files::Dir folder = TRY(files::Dir::open(runtime_folder));
  files::File file =
      TRY(folder.open_or_create(std::string(identifier) + "-callback-startup.lock", 0600));
  if (std::optional<files::File> passed = passed_lock(file)) file = std::move(*passed);
  TRY(take(file, patience));  // At once when it was passed on, which holds it already.
  return Descriptor(std::move(file));
}

void release_startup(Descriptor lock) {
  // Closing would not do when another program has it open too.
  (void)::flock(lock.fd(), LOCK_UN);
}

std::string passed_on(const Descriptor& lock) {
  return fmt::format("{}={}", passed_lock_variable, lock.fd());
}

Path socket(const Path& runtime_folder, std::string_view identifier) {
  return runtime_folder /
         (text::replace_all(text::replace_all(identifier, ".", "_"), "-", "_") + "_si.sock");
}

std::optional<std::string> activation_of_this_launch() {
  for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(variable);
    if (token != nullptr && is_activation(token)) return token;
  }
  return std::nullopt;
}

IoResult<bool> send(const Path& socket, const std::optional<std::string>& url,
                    const std::optional<std::string>& activation) {
  if (url && (url->size() > max_url_bytes || url->contains('\0'))) {
    return fail(IoError{IoErrorKind::invalid_input, "invalid callback"});
  }
  const IoResult<Descriptor> connection = open_socket(socket, ::connect);
  if (!connection) {
    const int code = connection.error().os_error;
    if (code == ENOENT || code == ECONNREFUSED) return false;
    return fail(connection.error());
  }
  TRY(admit_peer(*connection));
  const std::string token = activation && is_activation(*activation) ? *activation : "";
  // Made at its full size at once, so that no copy of the link is left behind as it grows.
  std::string message;
  message.reserve(token.size() + greeting.size() + 1 + (url ? url->size() : 0));
  message.append(token).append(greeting);
  if (url) message.append(1, '\0').append(*url);
  const ScopeExit forget([&] { wipe(message); });
  TRY(checked(::send(connection->fd(), message.data(), message.size(), MSG_NOSIGNAL)));
  return true;
}

Launched::~Launched() {
  if (url) wipe(*url);
}

void Listener::stop() const {
  shared_->stopped = true;
  // Wakes the accept, and refuses every connection from now on; the socket's file stays, and the
  // next instance binds its own in its place.
  (void)::shutdown(shared_->socket.fd(), SHUT_RDWR);
}

IoResult<Listener> listen(const Path& socket, std::function<void(Launched)> launched) {
  ::unlink(socket.c_str());  // Left by the last run; the caller has found nobody behind it.
  auto shared = std::make_shared<Listener::Shared>(TRY(open_socket(socket, ::bind)));
  TRY(checked(::listen(shared->socket.fd(), SOMAXCONN)));
  Task serve = [shared, launched = std::move(launched)] {
    while (!shared->stopped) {
      const Descriptor connection(accept4(shared->socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.fd() < 0) {
        if (shared->stopped) return;
        // Stopping here would make the next launch a second instance. A failure such as a full
        // table of descriptors passes, so wait a little for it rather than spin.
        if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(accept_pause);
        continue;
      }
      if (auto heard = receive(connection)) launched(std::move(*heard));
    }
  };
  TRY(Thread::spawn("single-instance", std::move(serve))).detach();
  return Listener(std::move(shared));
}

}  // namespace vorlen::callback_proxy
