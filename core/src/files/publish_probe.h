#pragma once

#include "files/dir.h"

namespace vorlen::files {

enum class AtomicPublish {
  supported,
  unsupported,
  untested,  // Nothing could be written there.
  cleanup_failed,
};

// Tries out, in a scratch folder in `dir`, whether a rename there can refuse to replace a file.
// Publishing a copy safely depends on that. Only what the probe made itself is removed again.
AtomicPublish check_atomic_publish(const Dir& dir);

// Removes what probes that were interrupted left in `dir`.
IoResult<void> sweep_publish_probes(const Dir& dir);

}  // namespace vorlen::files
