#pragma once

#include <limits>

#include "preview/codecs/rgb_image.h"

// JPEG through libjpeg-turbo. Every call has a handle of its own, so any thread may call.
namespace vorlen::preview {

// As a target long edge: every pixel, as it is stored.
constexpr std::uint32_t full_size = std::numeric_limits<std::uint32_t>::max();

CodecResult<Size> jpeg_dimensions(ByteView file);

// Decodes at the smallest scale, from an eighth to double, whose long edge reaches the target; at
// its own size when even double does not. A file that is cut short or damaged is an error.
CodecResult<RgbImage> decode_jpeg_scaled_limited(ByteView file, std::uint32_t target_long_edge,
                                                 std::uint64_t max_pixels = decode_ceiling);
// The same into an image of the file's own size, or of one of those scales.
CodecResult<void> decode_jpeg_into(ByteView file, RgbImage& image);

// With 4:2:0 subsampling.
CodecResult<Bytes> encode_jpeg(const RgbImage& image, int quality);
// The same for a region that lies within the image.
CodecResult<Bytes> encode_jpeg(const RgbImage& image, Region region, int quality);

}  // namespace vorlen::preview
