#pragma once

#include "base/clock.h"
#include "native/bridge/app.h"

namespace vorlen::pair_repair {

// How long the repair waits for a drive to answer one look at a photo's file; a drive that does
// not is away for this repair, as an unplugged one is, and its photos are looked at in the next.
inline constexpr Duration probe_patience = std::chrono::seconds(10);

// Repairs the open library's pairs in the background if that is due. The repair stops when its
// library is left, and its failures go to telemetry only. Each file is looked at through its
// drive, within `patience`.
void start(App& app, Duration patience = probe_patience);

}  // namespace vorlen::pair_repair
