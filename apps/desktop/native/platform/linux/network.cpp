/*
 * Tells whether the machine is offline, on a metered connection or on an unmetered one. path posts
 * read_monitor to the main loop and waits up to the caller's limit, giving nothing when the time
 * runs out.
 */
#include "native/platform/network.h"

#include <gio/gio.h>

#include <future>

#include "native/platform/linux/glib_support.h"

namespace vorlen::platform {
namespace {

// GIO's monitor keeps itself up to date from the main loop, so it is asked there.
NetworkPath read_monitor() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (g_network_monitor_get_network_available(monitor) == 0) return NetworkPath::offline;
  // Limited connectivity, such as behind a login portal, counts as metered whatever the network
  // says of its cost.
  const bool limited = g_network_monitor_get_connectivity(monitor) != G_NETWORK_CONNECTIVITY_FULL;
  return limited || g_network_monitor_get_network_metered(monitor) != 0 ? NetworkPath::metered
                                                                        : NetworkPath::unmetered;
}

class GioNetwork final : public Network {
 public:
  std::optional<NetworkPath> path(Duration limit) const override {
    // Shared with the task, which may still set its answer after the wait below has given up.
    const auto answer = std::make_shared<std::promise<NetworkPath>>();
    std::future<NetworkPath> future = answer->get_future();
    glib::post([answer] { answer->set_value(read_monitor()); });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

}  // namespace

std::shared_ptr<Network> native_network() {
  return std::make_shared<GioNetwork>();
}

}  // namespace vorlen::platform
