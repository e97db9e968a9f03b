/*
 * Steps through a JPEG's marker segments without decoding any pixels. Each call to next consumes
 * one segment from the remaining view, and frame_size uses it to reach the first accepted frame
 * header.
 */
#include "preview/containers/jpeg_segments.h"

namespace vorlen::preview::jpeg {
namespace {

constexpr std::uint8_t fill = 0xFF;
constexpr std::uint8_t app1 = 0xE1;
constexpr std::string_view exif_prefix("Exif\0\0", 6);

bool has_no_payload(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool ends_header(std::uint8_t marker) {
  return marker == 0xD9 || marker == 0xDA;
}

bool is_frame_header(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xC2;
}

}  // namespace

std::optional<ByteView> Segment::exif() const {
  if (marker != app1 || !payload.starts_with(exif_prefix)) return std::nullopt;
  return payload.after(exif_prefix.size());
}

std::optional<std::uint8_t> Segments::next_marker() {
  // A marker may be preceded by any number of fill bytes, but at least one must be there.
  if (rest_.u8(0) != fill) return std::nullopt;
  while (rest_.u8(0) == fill) rest_ = rest_.after(1);
  const std::optional<std::uint8_t> marker = rest_.u8(0);
  rest_ = rest_.after(1);
  return marker;
}

std::optional<Segment> Segments::next() {
  std::optional<std::uint8_t> marker = next_marker();
  while (marker && has_no_payload(*marker)) marker = next_marker();

  const std::uint16_t length = rest_.u16(0, Endian::big).value_or(0);
  // The length counts its own two bytes, so less than 2 is impossible, and 17 means a payload of
  // 15.
  if (!marker || ends_header(*marker) || length < 2 || length > rest_.size()) {
    // Emptying the view makes the end final: later calls return nothing too.
    rest_ = {};
    return std::nullopt;
  }
  const Segment segment{*marker, rest_.first(length).after(2)};
  rest_ = rest_.after(length);
  return segment;
}

std::optional<Size> frame_size(ByteView file) {
  Segments segments(file);
  while (const std::optional<Segment> segment = segments.next()) {
    // Byte 0 of a frame header is the sample precision; the height follows it and comes before the
    // width.
    const std::optional<std::uint16_t> height = segment->payload.u16(1, Endian::big);
    const std::optional<std::uint16_t> width = segment->payload.u16(3, Endian::big);
    if (!is_frame_header(segment->marker) || !height || !width) continue;
    const Size size{*width, *height};
    return size.empty() ? std::nullopt : std::optional(size);
  }
  return std::nullopt;
}

}  // namespace vorlen::preview::jpeg
