#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "preview/containers/jpeg_segments.h"

// The head of a JPEG, read strictly: what is passed on to an editor is never a guess.
namespace vorlen::handoff {

// Metadata that is damaged, or too large for where it has to go.
struct Malformed {};

template <class T>
using MetadataResult = Result<T, Malformed>;

template <class T>
MetadataResult<T> or_malformed(std::optional<T> value) {
  if (!value) return fail(Malformed{});
  return std::move(*value);
}

namespace marker {
constexpr std::uint8_t app0 = 0xE0;
constexpr std::uint8_t app1 = 0xE1;
constexpr std::uint8_t app2 = 0xE2;
constexpr std::uint8_t app13 = 0xED;
constexpr std::uint8_t app15 = 0xEF;
constexpr std::uint8_t comment = 0xFE;
}  // namespace marker

// The marker and the opening bytes by which a kind of segment is known.
struct SegmentKind {
  std::uint8_t marker;
  std::string_view signature;

  // What follows the signature, if the segment is of this kind.
  std::optional<ByteView> body_of(const preview::jpeg::Segment& segment) const;
  MetadataResult<void> append_to(Bytes& jpeg, ByteView body) const;
};

using namespace std::string_view_literals;
constexpr SegmentKind jfif_segment{marker::app0, "JFIF\0"sv};
constexpr SegmentKind exif_segment{marker::app1, "Exif\0\0"sv};
constexpr SegmentKind xmp_segment{marker::app1, "http://ns.adobe.com/xap/1.0/\0"sv};
constexpr SegmentKind icc_segment{marker::app2, "ICC_PROFILE\0"sv};
constexpr SegmentKind photoshop_segment{marker::app13, "Photoshop 3.0\0"sv};
constexpr SegmentKind comment_segment{marker::comment, ""sv};

struct JpegParts {
  std::vector<preview::jpeg::Segment> segments;
  ByteView scan;  // From the first scan's marker to the end of the file.
};

MetadataResult<JpegParts> split_jpeg(ByteView file);
// Whether `split_jpeg` can walk the segments of a file that begins with `head`, as far as the head
// tells: one that ends before the first scan is judged by what it holds.
bool head_walks(ByteView head, bool is_whole_file);
MetadataResult<void> append_segment(Bytes& jpeg, const preview::jpeg::Segment& segment);

// The profile put together from its chunks; nothing if there are none.
MetadataResult<std::optional<Bytes>> icc_profile(const JpegParts& jpeg);
MetadataResult<void> append_icc_profile(Bytes& jpeg, ByteView profile);

}  // namespace vorlen::handoff
