/*
 * Splits the head of a JPEG into segments and writes segments back, with the colour profile as a
 * special case that spans several of them. One walk serves both the full split and the check of a
 * partial head, which differ only in how they judge a head that ends early. Writing goes through a
 * single function that enforces the size limit. The scan is kept as a view, so the file's bytes
 * must outlive the parts.
 */
#include "handoff/metadata/segments.h"

#include <algorithm>

namespace vorlen::handoff {
namespace {

using preview::jpeg::Segment;

constexpr std::uint8_t end_of_image = 0xD9;
constexpr std::uint8_t start_of_scan = 0xDA;
constexpr std::size_t max_payload = 65'533;
// The largest payload less the 12-byte signature and the two bytes of chunk number and count.
constexpr std::size_t icc_chunk_size = 65'519;
constexpr std::size_t max_icc_size = 4 << 20;

bool opens_a_segment(std::uint8_t code) {
  // 0x00 marks a stuffed data byte, 0xFF is fill, and 0xD0 to 0xD8 are the restart and start
  // markers, which have no length to read.
  return code != 0x00 && code != 0xFF && (code < 0xD0 || code > 0xD8);
}

}  // namespace

std::optional<ByteView> SegmentKind::body_of(const Segment& segment) const {
  if (segment.marker != marker || !segment.payload.starts_with(signature)) return std::nullopt;
  return segment.payload.after(signature.size());
}

MetadataResult<void> SegmentKind::append_to(Bytes& jpeg, ByteView body) const {
  Bytes payload = ByteView(signature).to_bytes();
  append(payload, body);
  return append_segment(jpeg, {marker, payload});
}

namespace {

// How far a walk of the segments went: a head that ends before the first scan is cut short.
enum class Walk { whole, malformed, cut_short };

Walk walk_segments(ByteView file, JpegParts& parts) {
  if (!preview::jpeg::has_signature(file)) return Walk::malformed;
  for (ByteView rest = file.after(2);;) {
    // Stray bytes before a marker, and the fill bytes that may pad one, are passed over as
    // decoders pass over them.
    while (rest.u8(0).has_value() && rest.u8(0) != 0xFF) rest = rest.after(1);
    while (rest.u8(1) == 0xFF) rest = rest.after(1);
    const std::optional<std::uint16_t> length = rest.u16(2, Endian::big);
    if (!length) return Walk::cut_short;
    const std::uint8_t code = rest.u8(1).value_or(0);
    if (!opens_a_segment(code)) return Walk::malformed;
    if (code == start_of_scan || code == end_of_image) {
      // Starts at the marker itself, so a writer can append this part as it stands.
      parts.scan = rest;
      return Walk::whole;
    }
    // The length counts its own two bytes, so a smaller one would wrap in the subtraction below. A
    // length of 16 means a payload of 14 and a next marker 18 bytes on.
    if (*length < 2) return Walk::malformed;
    const std::optional<ByteView> payload = rest.slice(4, *length - 2U);
    if (!payload) return Walk::cut_short;
    parts.segments.push_back({code, *payload});
    rest = rest.after(2U + *length);
  }
}

}  // namespace

MetadataResult<JpegParts> split_jpeg(ByteView file) {
  JpegParts parts;
  if (walk_segments(file, parts) != Walk::whole) return fail(Malformed{});
  return parts;
}

bool head_walks(ByteView head, bool is_whole_file) {
  JpegParts parts;
  const Walk walk = walk_segments(head, parts);
  // Running out of bytes is acceptable only while more of the file may follow.
  return walk == Walk::whole || (walk == Walk::cut_short && !is_whole_file);
}

MetadataResult<void> append_segment(Bytes& jpeg, const Segment& segment) {
  if (segment.payload.size() > max_payload) return fail(Malformed{});
  append(jpeg, std::array<std::uint8_t, 2>{0xFF, segment.marker});
  append_number(jpeg, static_cast<std::uint16_t>(segment.payload.size() + 2), Endian::big);
  append(jpeg, segment.payload);
  return {};
}

// A chunk begins with its number, from 1, and the number of chunks.
MetadataResult<std::optional<Bytes>> icc_profile(const JpegParts& jpeg) {
  std::vector<ByteView> chunks;
  for (const Segment& segment : jpeg.segments) {
    if (const auto chunk = icc_segment.body_of(segment)) chunks.push_back(*chunk);
  }
  if (chunks.empty()) return std::nullopt;
  // The last chunk in file order must state the number of chunks found, so a missing or extra one
  // fails.
  if (chunks.back().u8(1) != chunks.size()) return fail(Malformed{});

  std::ranges::stable_sort(chunks, {}, [](ByteView chunk) { return chunk.u8(0); });
  Bytes profile;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // After sorting, the numbers must run 1, 2, 3 without a gap or a repeat: 1, 3, 3 fails at the
    // second chunk.
    if (chunks[i].u8(0) != i + 1 || chunks[i].u8(1).value_or(0) == 0) return fail(Malformed{});
    append(profile, chunks[i].after(2));
  }
  if (profile.size() > max_icc_size) return fail(Malformed{});
  return profile;
}

MetadataResult<void> append_icc_profile(Bytes& jpeg, ByteView profile) {
  // Rounds up: a profile of 100,000 bytes makes 2 chunks, of 65,519 and 34,481 bytes. An empty
  // profile makes none and nothing is written.
  const std::size_t count = (profile.size() + icc_chunk_size - 1) / icc_chunk_size;
  // Number and count are one byte each. Checking here means that too large a profile fails before
  // any chunk is written.
  if (count > 255) return fail(Malformed{});
  for (std::size_t i = 0; i < count; ++i) {
    Bytes chunk{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(count)};
    append(chunk, profile.after(i * icc_chunk_size).first(icc_chunk_size));
    TRY(icc_segment.append_to(jpeg, chunk));
  }
  return {};
}

}  // namespace vorlen::handoff
