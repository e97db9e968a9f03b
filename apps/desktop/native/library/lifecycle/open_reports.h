/*
 * Sends the telemetry for a library that failed to open, with the error's code, its classification
 * and the place it was opened from.
 */
#pragma once

#include "native/library/lifecycle/library_error.h"
#include "native/telemetry/capture.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::library {

// Once for each attempt to open a library that fails.
inline void report_open_failure(const LibraryError& error, telemetry::LibraryOpenSite site) {
  telemetry::surfaces::library_open_failed(name_of(error.code), classify(error), site,
                                           error.open_subreason);
  // Contention is counted in addition to the failure, not instead of it.
  if (error.code == LibraryErrorCode::library_in_use) {
    telemetry::capture_host_if_enabled(telemetry::events::library_lease_contended(
        {telemetry::HolderKind::unknown, telemetry::LeaseOutcome::gave_up}));
  }
}

}  // namespace vorlen::library
