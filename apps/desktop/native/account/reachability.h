#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

// Whether the host of a URL takes a TCP connection right now, answered within two seconds. A slow
// probe never holds up a second caller, and no new one starts while it still runs.
namespace vorlen::account::reachability {

using Probe = std::function<bool(const std::string& host, std::uint16_t port,
                                 std::chrono::steady_clock::time_point deadline)>;

bool connect_probe(const std::string& host, std::uint16_t port,
                   std::chrono::steady_clock::time_point deadline);

class Reachability {
 public:
  explicit Reachability(Probe probe = connect_probe,
                        std::chrono::milliseconds timeout = std::chrono::seconds(2))
      : probe_(std::move(probe)), timeout_(timeout) {}

  bool online(const std::string& url);

  // The one of this process.
  static Reachability& shared();

 private:
  std::mutex mutex_;
  std::optional<std::future<bool>> pending_;
  Probe probe_;
  std::chrono::milliseconds timeout_;
};

}  // namespace vorlen::account::reachability
