#pragma once

#include "base/guarded.h"
#include "handoff/destinations/preferences.h"

namespace vorlen::handoff {

// The application's one registry. No token outlives the process.
struct HandoffDestinations : Guarded<Destinations> {};

using HandoffDestinationDto = DestinationLabel;
JSON_RECORD(HandoffDestinationDto, token, label, network, path, synced);

}  // namespace vorlen::handoff
