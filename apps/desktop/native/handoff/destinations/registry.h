#pragma once

#include "base/guarded.h"
#include "handoff/destinations/preferences.h"

namespace vorlen::handoff {

// The application's one registry. No token outlives the process.
struct HandoffDestinations : Guarded<Destinations> {};

using HandoffDestinationDto = DestinationLabel;
JSON_RECORD(HandoffDestinationDto, token, label, network, path, synced);

// Those of `folders` that the user need not be asked about again.
inline Tokens remembered_tokens(const Preferences& preferences, const Destinations& destinations,
                                const std::vector<DestinationLabel>& folders) {
  Tokens tokens;
  for (const DestinationLabel& folder : folders) {
    if (preferences.remembers(destinations, folder.token)) tokens.push_back(folder.token);
  }
  return tokens;
}

}  // namespace vorlen::handoff
