#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "files/dir.h"
#include "files/mounts.h"

namespace vorlen::files {

// What the modified times that a file system reports stand for. Most keep an instant, which this
// computer's time zone turns into a wall clock. FAT keeps the wall clock of whatever wrote the
// file, a camera's, and the kernel makes an instant of it by an offset that the mount names or,
// failing that, by the kernel's own time zone; taking that offset back gives the camera's clock,
// whatever zone this computer is in.
// A photo that says when it was taken, beside the time that its file reports.
struct ClockWitness {
  std::int64_t captured = 0;  // The camera's wall clock, in seconds as if it were UTC.
  std::int64_t modified = 0;  // In seconds, as the file system reports it.
};

struct FileClock {
  std::optional<std::int64_t> wall_clock_offset;  // Seconds to add; none for an instant.

  // In seconds as if the wall clock were UTC, as capture times are kept.
  std::int64_t wall_clock(std::int64_t modified_seconds) const;

  // `kernel_minutes_west` is the kernel's own time zone, as `gettimeofday` reports it.
  static FileClock of_mount(const Mount* mount, std::int32_t kernel_minutes_west);
  // For the file system that holds `folder`, found in the mount table by its device.
  static FileClock of(const Dir& folder);

  // The clock of the file times of a folder on a card as its dated photos tell it, since neither
  // the camera nor the driver that reads its card may have kept the offset: each photo gives the
  // gap between its capture time and its file time, to the nearest quarter of an hour, and the gap
  // that more than half of them give is the folder's, unless `usual` reads at least as many of
  // them right. With no such gap, `usual`.
  static FileClock judged(const FileClock& usual, std::span<const ClockWitness> witnesses);
};

// The time zone that the kernel was given, in minutes west of UTC; 0 on most systems.
std::int32_t kernel_minutes_west();

}  // namespace vorlen::files
