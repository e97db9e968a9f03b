#pragma once

#include <limits>
#include <optional>

#include "preview/codecs/rgb_image.h"

// JPEG through libjpeg-turbo. Every call has a handle of its own, so any thread may call.
namespace vorlen::preview {

// As a target long edge: every pixel, as it is stored.
constexpr std::uint32_t full_size = std::numeric_limits<std::uint32_t>::max();

CodecResult<Size> jpeg_dimensions(ByteView file);

// What a decode that went on past damaged picture data had to say about it; nothing for whole data.
// What could not be read is left as the decoder fills it.
using JpegWarning = std::optional<RawFfiError>;

struct TolerantJpeg {
  RgbImage image;
  JpegWarning warning;
};

// Decodes at the smallest scale, from an eighth to double, whose long edge reaches the target; at
// its own size when even double does not. A file whose header cannot be read is an error; one
// whose picture data ends early or is damaged is decoded as far as it can be read.
CodecResult<TolerantJpeg> decode_jpeg_scaled_tolerant(ByteView file, std::uint32_t target_long_edge,
                                                      std::uint64_t max_pixels = decode_ceiling);
// The same, but any damage is an error.
CodecResult<RgbImage> decode_jpeg_scaled_limited(ByteView file, std::uint32_t target_long_edge,
                                                 std::uint64_t max_pixels = decode_ceiling);
// Into an image of the file's own size, or of one of those scales, as far as it can be read.
CodecResult<JpegWarning> decode_jpeg_into(ByteView file, RgbImage& image);

// With 4:2:0 subsampling.
CodecResult<Bytes> encode_jpeg(const RgbImage& image, int quality);
// The same for a region that lies within the image.
CodecResult<Bytes> encode_jpeg(const RgbImage& image, Region region, int quality);

}  // namespace vorlen::preview
