/*
 * Swaps and copies one process-wide shared pointer, so a caller's copy stays alive after another
 * state is installed.
 */
#include "native/telemetry/telemetry_state.h"

#include "base/guarded.h"

namespace vorlen::telemetry {
namespace {

Guarded<std::shared_ptr<TelemetryState>> installed;

}  // namespace

void install(std::shared_ptr<TelemetryState> state) {
  installed.exchange(std::move(state));
}

std::shared_ptr<TelemetryState> installed_state() {
  return installed.copy();
}

}  // namespace vorlen::telemetry
