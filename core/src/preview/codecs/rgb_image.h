#pragma once

#include <span>

#include "base/bytes.h"
#include "preview/codecs/error.h"

namespace vorlen::preview {

// No picture of more pixels is ever allocated, whatever a header claims.
constexpr std::uint64_t decode_ceiling = 200'000'000;

// A rectangle of a picture.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  Size size;
};

// 8-bit RGB pixels, rows top to bottom and back to back. Never empty.
class RgbImage {
 public:
  static constexpr std::size_t channels = 3;

  static CodecResult<RgbImage> from_pixels(Size size, Bytes pixels);
  static CodecResult<RgbImage> black(Size size);

  Size size() const { return size_; }
  std::size_t row_bytes() const { return size_.width * channels; }

  std::span<const std::uint8_t> pixels() const { return pixels_; }
  std::span<std::uint8_t> pixels() { return pixels_; }
  std::span<const std::uint8_t> row(std::size_t y) const {
    return pixels().subspan(y * row_bytes(), row_bytes());
  }
  std::span<std::uint8_t> row(std::size_t y) {
    return pixels().subspan(y * row_bytes(), row_bytes());
  }

  bool operator==(const RgbImage&) const = default;

 private:
  RgbImage(Size size, Bytes pixels) : size_(size), pixels_(std::move(pixels)) {}

  Size size_;
  Bytes pixels_;
};

// A buffer of zeros, or `allocation`.
CodecResult<Bytes> try_zeroed(std::size_t length);
CodecResult<Bytes> try_copy(ByteView bytes);

}  // namespace vorlen::preview
