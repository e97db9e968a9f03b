#pragma once

#include "native/bridge/app.h"
#include "native/platform/network.h"
#include "native/sample/pack/pack_root.h"

// What must hold before the sample pack is downloaded.
namespace vorlen::sample_ipc {

// The pack that this build pins: none without an update host, a size and a digest, and then the
// build offers no sample pack at all.
std::optional<pack::Pinned> pinned(const App& app);

namespace enabled {

struct Build {
  bool sample_library = false;
};

Build build(const App& app);

}  // namespace enabled

namespace network {

// `metered` also when the system did not answer within two seconds, or cannot tell.
platform::NetworkPath connection(const App& app);

}  // namespace network

// The available bytes of the volume that holds `folder`; nothing when no mounted volume does.
std::optional<std::uint64_t> free_space(const Path& folder);

}  // namespace vorlen::sample_ipc
