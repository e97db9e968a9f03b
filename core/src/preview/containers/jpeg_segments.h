#pragma once

#include "base/bytes.h"
#include "preview/size.h"

// The marker segments that stand before a JPEG's pixels.
namespace vorlen::preview::jpeg {

constexpr std::string_view start_of_image = "\xFF\xD8";
constexpr std::string_view end_of_image = "\xFF\xD9";

inline bool has_signature(ByteView bytes) {
  return bytes.starts_with(start_of_image);
}

struct Segment {
  std::uint8_t marker = 0;
  ByteView payload;

  // The TIFF structure, if this is an EXIF segment.
  std::optional<ByteView> exif() const;
};

// Walks the segments up to the first scan, or to the first that is malformed or cut short.
class Segments {
 public:
  explicit Segments(ByteView file) : rest_(has_signature(file) ? file.after(2) : ByteView()) {}

  std::optional<Segment> next();

 private:
  std::optional<std::uint8_t> next_marker();

  ByteView rest_;
};

// The size in the first baseline, extended or progressive frame header. Sensor data that is stored
// as a lossless JPEG has none.
std::optional<Size> frame_size(ByteView file);

}  // namespace vorlen::preview::jpeg
