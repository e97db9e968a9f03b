#pragma once

#include "handoff/destinations/destinations.h"

namespace vorlen::handoff {

// How long one call of a run to a drive may take before the drive is taken as one that does not
// answer: the time that the looks at a folder may take, in which a disk wakes, and then time for
// a slow share, at a mebibyte a second, to move `bytes`.
inline Duration drive_limit(std::uint64_t bytes) {
  constexpr std::uint64_t slowest_bytes_per_second = 1 << 20;
  return folder_look_limit + std::chrono::seconds(bytes / slowest_bytes_per_second);
}

// The same for a rendition, whose original is decoded and encoded within the call.
inline Duration rendition_limit(std::uint64_t source_bytes) {
  constexpr Duration making = std::chrono::seconds(30);
  return drive_limit(source_bytes) + making;
}

}  // namespace vorlen::handoff
