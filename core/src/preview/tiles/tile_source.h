#pragma once

#include "preview/pixels/decode.h"
#include "preview/tiles/descriptor.h"
#include "preview/tiles/error.h"

namespace vorlen::preview {

// No larger file is tiled.
constexpr std::uint64_t max_tile_source_bytes = 128 << 20;

// A photo's upright pixels, ready to be cut into tiles.
struct TileSource {
  RgbImage image;
  Descriptor descriptor;
};

enum class SourceFormat { jpeg, raw };

// Whether a picture of this size must be decoded at half size to stay within a build's 2 GiB;
// `memory_budget` when even that would not do.
TileResult<bool> needs_reduced_decode(Size size, SourceFormat format);

// Whether the JPEG inside a RAW file is large enough to be tiled in place of sensor data that
// cannot be developed: nine tenths of the photo's long edge.
bool may_stand_in_for_sensor(Size embedded, Size photo);

// Decodes a JPEG or a RAW file. A RAW whose sensor data LibRaw cannot read is stood in for by its
// embedded JPEG, if that is nearly as large. `hint` holds over a JPEG's own orientation.
TileResult<TileSource> decode_tile_source(ByteView file, Orientation hint,
                                          const DecodeOptions& options);

}  // namespace vorlen::preview
