#pragma once

#include "native/telemetry/telemetry_state.h"

namespace vorlen::telemetry {

// Sends an event that the native side built, if the user allows analytics. Never waits.
inline bool capture_host_if_enabled(EventInput event) {
  const auto state = installed_state();
  return state && state->capture(std::move(event));
}

// Notes a failed step of the message feed, for a later crash report to carry.
inline void content_failed(ContentStep step) {
  if (const auto state = installed_state()) state->content_failed(step);
}

// Counts one preview request, as answered from the cache or not.
inline void record_cache_hit(bool hit) {
  if (const auto state = installed_state()) state->cache_lookup(hit);
}

}  // namespace vorlen::telemetry
