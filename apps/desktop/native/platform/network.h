#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/named_enum.h"

namespace vorlen::platform {

// `metered` is costly or limited.
NAMED_ENUM(NetworkPath, unmetered, metered, offline);

// What the system knows of the way to the internet. Any thread may ask.
class Network {
 public:
  virtual ~Network() = default;

  // Waits at most `limit` for the system's answer; nothing when none came.
  virtual std::optional<NetworkPath> path(Duration limit) const = 0;
};

std::shared_ptr<Network> native_network();

}  // namespace vorlen::platform
