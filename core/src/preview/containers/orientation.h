#pragma once

#include "base/bytes.h"
#include "preview/size.h"

namespace vorlen::preview {

// What must be done to the stored pixels to stand them upright, by its EXIF number.
enum class Orientation : std::uint8_t {
  unknown,
  upright,
  mirror,
  half_turn,
  flip,
  transpose,
  turn_right,
  transverse,
  turn_left,
};

// `unknown` for any number but 1 to 8.
constexpr Orientation orientation_from(std::uint32_t exif_number) {
  return exif_number <= 8 ? static_cast<Orientation>(exif_number) : Orientation::unknown;
}

constexpr Size oriented(Size stored, Orientation orientation) {
  return orientation >= Orientation::transpose ? stored.transposed() : stored;
}

// How much of a RAW file `raw_container_orientation` looks at.
constexpr std::uint64_t container_head_size = 256 << 10;

// That of the first directory.
Orientation tiff_orientation(ByteView tiff);
// That of the first EXIF segment that has one.
Orientation jpeg_orientation(ByteView file);
Orientation raw_container_orientation(ByteView file);

// The container's word holds over that of the JPEG inside it. Never `unknown`.
Orientation effective_raw_orientation(Orientation container, Orientation embedded);

}  // namespace vorlen::preview
