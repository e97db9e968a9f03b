#pragma once

#include "preview/codecs/rgb_image.h"

// RAW files through LibRaw, with its default options. Every call has a handle of its own, so any
// thread may call; how many decodes run at once is up to the decode gate.
namespace vorlen::preview {

enum class RawScale { full, half };

struct RawPixels {
  RgbImage image;
  int flip = 0;  // LibRaw's code for the turn that it has already made; 0 for none.
};

// The sensor's size.
CodecResult<Size> raw_dimensions_from(ByteView file);

// Develops the sensor data, unless the sensor has more than `max_sensor_pixels`.
CodecResult<RawPixels> decode_raw_with_flip_from(ByteView file, RawScale scale,
                                                 std::uint64_t max_sensor_pixels);

// The preview that LibRaw finds in the file, if it is a JPEG.
CodecResult<Bytes> embedded_thumbnail_jpeg_bytes_from(ByteView file);

// The version of LibRaw in use: a newer one may develop what this one cannot.
std::string_view raw_decoder_version();

// Whether LibRaw knew the file for a RAW but cannot read its kind of sensor data.
bool is_unsupported_raw(const RawFfiError& error);

}  // namespace vorlen::preview
