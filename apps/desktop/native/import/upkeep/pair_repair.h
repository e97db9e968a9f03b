#pragma once

#include "native/bridge/app.h"

namespace vorlen::pair_repair {

// Repairs the open library's pairs in the background if that is due. The repair stops when its
// library is left, and its failures go to telemetry only.
void start(App& app);

}  // namespace vorlen::pair_repair
