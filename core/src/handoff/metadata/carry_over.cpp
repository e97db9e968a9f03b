/*
 * Turns a source's metadata into a run of finished JPEG segments, taken either from a JPEG's own
 * segments or from tagged fields in the first directory of a RAW file. For a JPEG, the policy
 * picks one handler, which meets the segments in source order and rewrites, copies or drops each.
 * The RAW path wraps the blocks it finds as segments and shares the location-removing helpers with
 * the JPEG path. The append helpers write to one buffer, and the first failure ends the run
 * without a result.
 */
#include "handoff/metadata/carry_over.h"

#include "handoff/metadata/exif_filters.h"
#include "handoff/metadata/iptc_filter.h"
#include "handoff/metadata/tiff_view.h"
#include "handoff/metadata/xmp_filter.h"

namespace vorlen::handoff {
namespace {

using preview::Size;
using preview::jpeg::Segment;
using preview::tiff::Type;

constexpr std::size_t max_carried_bytes = 8 << 20;
constexpr std::uint16_t xmp_tag = 700;
constexpr std::uint16_t iptc_tag = 33723;
constexpr std::uint16_t photoshop_tag = 34377;

MetadataResult<void> append_safe_exif(Bytes& out, ByteView tiff) {
  const std::optional<Bytes> safe = TRY(safe_tiff(tiff));
  if (!safe) return {};
  return exif_segment.append_to(out, *safe);
}

MetadataResult<void> append_xmp(Bytes& out, ByteView packet, Size size, Location location) {
  return xmp_segment.append_to(out, TRY(xmp_for_rendition(packet.text(), size, location)));
}

MetadataResult<void> append_safe_resources(Bytes& out, ByteView resources) {
  return photoshop_segment.append_to(out, TRY(filter_iptc_location(resources)));
}

MetadataResult<void> keep_all(Bytes& out, const Segment& segment, Size size) {
  if (const auto tiff = exif_segment.body_of(segment)) {
    return exif_segment.append_to(out, TRY(exif_for_rendition(*tiff, size)));
  }
  if (const auto packet = xmp_segment.body_of(segment)) {
    return append_xmp(out, *packet, size, Location::keep);
  }
  // EXIF and XMP are APP1 too, so they must be caught above, or they would be copied here without
  // being fitted to the rendition. APP0, comments and coding tables such as 0xDB fall outside the
  // range and are dropped without an error.
  const bool is_metadata = segment.marker >= marker::app1 && segment.marker <= marker::app15;
  if (!is_metadata || icc_segment.body_of(segment)) return {};
  return append_segment(out, segment);
}

// Works as an allow-list: a segment that matches none of the three signatures is dropped, even one
// that `keep_all` would copy.
MetadataResult<void> remove_location(Bytes& out, const Segment& segment, Size size) {
  if (const auto tiff = exif_segment.body_of(segment)) return append_safe_exif(out, *tiff);
  if (const auto packet = xmp_segment.body_of(segment)) {
    return append_xmp(out, *packet, size, Location::remove);
  }
  if (const auto blocks = photoshop_segment.body_of(segment))
    return append_safe_resources(out, *blocks);
  return {};
}

// 0 for a field that cannot hold a block of metadata.
std::uint64_t block_size(const TiffView::Field& field) {
  const bool is_bytes = field.type == Type::u8 || field.type == Type::undefined;
  if (!is_bytes && field.type != Type::u32) return 0;
  // The count is widened before multiplying, so a huge one cannot wrap around. A u32 field with a
  // count of 300 gives 1,200 bytes. TIFF keeps values of up to four bytes in the entry itself, too
  // short for a block.
  const std::uint64_t size = std::uint64_t{field.count} * (is_bytes ? 1 : 4);
  return size > 4 && size <= max_carried_bytes ? size : 0;
}

}  // namespace

MetadataResult<Bytes> carried_from_jpeg(const JpegParts& source, MetadataPolicy policy, Size size) {
  Bytes out;
  if (policy == MetadataPolicy::remove_all_nonessential) return out;
  const auto carry = policy == MetadataPolicy::keep_all ? keep_all : remove_location;
  for (const Segment& segment : source.segments) {
    TRY(carry(out, segment, size));
    if (out.size() > max_carried_bytes) return fail(Malformed{});
  }
  return out;
}

MetadataResult<Bytes> raw_filtered_segments(ByteView raw, Size size) {
  Bytes out;
  TRY(append_safe_exif(out, raw));
  const TiffView tiff = TRY(TiffView::of(raw));
  const TiffView::Directory directory = TRY(tiff.first_directory());
  for (const std::uint16_t tag : {xmp_tag, iptc_tag, photoshop_tag}) {
    const TiffView::Field* field = directory.find(tag);
    // An absent or unusable field is skipped, but a value that cannot be read fails the whole
    // call. What is left of a block after filtering must still fit one segment.
    if (field == nullptr || block_size(*field) == 0) continue;
    const ByteView block = TRY(tiff.value_of(*field, block_size(*field)));
    if (tag == xmp_tag) TRY(append_xmp(out, block, size, Location::remove));
    if (tag == iptc_tag && block.u8(0) == 0x1C)
      TRY(append_safe_resources(out, iptc_resource(block)));
    if (tag == photoshop_tag && block.starts_with("8BIM")) TRY(append_safe_resources(out, block));
  }
  return out;
}

}  // namespace vorlen::handoff
