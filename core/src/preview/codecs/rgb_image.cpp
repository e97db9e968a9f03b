/*
 * Makes the buffers behind decoded pictures and turns failures into error results. Both factories
 * ask bytes_needed first, so an empty or oversized picture is refused before black allocates
 * anything, and black then goes through from_pixels like any other buffer.
 */
#include "preview/codecs/rgb_image.h"

#include <fmt/core.h>

#include <algorithm>

namespace vorlen::preview {
namespace {

CodecResult<std::size_t> bytes_needed(Size size) {
  if (size.empty()) {
    return fail(
        RawFfiError::invalid_image(fmt::format("zero dimension {}x{}", size.width, size.height)));
  }
  // Under the ceiling a row's length also fits the `int` that the libraries take.
  if (size.pixels() > decode_ceiling) return fail(RawFfiError::too_large(size, decode_ceiling));
  // At the ceiling this is 200,000,000 x 3 = 600,000,000 bytes, which even a 32-bit size_t holds.
  return size.pixels() * RgbImage::channels;
}

}  // namespace

CodecResult<RgbImage> RgbImage::from_pixels(Size size, Bytes pixels) {
  const std::size_t needed = TRY(bytes_needed(size));
  // The match must be exact, since row() slices by width without further checks: 2x2 takes 12
  // bytes, neither 11 nor 13.
  if (pixels.size() != needed) {
    return fail(RawFfiError::invalid_image(fmt::format(
        "{}x{} RGB needs {} bytes, got {}", size.width, size.height, needed, pixels.size())));
  }
  return RgbImage(size, std::move(pixels));
}

CodecResult<RgbImage> RgbImage::black(Size size) {
  const std::size_t needed = TRY(bytes_needed(size));
  return from_pixels(size, TRY(try_zeroed(needed)));
}

CodecResult<Bytes> try_zeroed(std::size_t length) {
  try {
    return Bytes(length);
  } catch (const std::bad_alloc&) {
    return fail(RawFfiError::allocation(length));
  }
}

CodecResult<Bytes> try_copy(ByteView bytes) {
  Bytes copy = TRY(try_zeroed(bytes.size()));
  std::ranges::copy(bytes, copy.begin());
  return copy;
}

}  // namespace vorlen::preview
