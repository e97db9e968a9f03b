#include "handoff/metadata/embed.h"

#include <algorithm>

#include "handoff/metadata/tiff_view.h"

namespace vorlen::handoff {
namespace {

using preview::jpeg::Segment;
using preview::tiff::entry_size;

constexpr std::uint16_t xmp_tag = 700;
constexpr std::size_t max_entries = 4096;

// Readers expect the packet right after these.
bool goes_before_xmp(const Segment& segment) {
  return jfif_segment.body_of(segment) || exif_segment.body_of(segment);
}

Result<Bytes, EmbedError> embed_in_jpeg(ByteView file, ByteView packet) {
  Bytes xmp;
  TRY(xmp_segment.append_to(xmp, packet).or_error(EmbedError::too_large));
  const JpegParts parts = TRY(split_jpeg(file).or_error(EmbedError::malformed));

  Bytes out = file.first(2).to_bytes();
  out.reserve(file.size() + xmp.size());
  auto place = std::ssize(out);
  for (const Segment& segment : parts.segments) {
    if (xmp_segment.body_of(segment)) continue;
    TRY(append_segment(out, segment).or_error(EmbedError::malformed));
    if (goes_before_xmp(segment)) place = std::ssize(out);
  }
  out.insert(out.begin() + place, xmp.begin(), xmp.end());
  append(out, parts.scan);
  return out;
}

Bytes xmp_entry(ByteView packet, std::size_t packet_position, Endian endian) {
  Bytes entry;
  append_number(entry, xmp_tag, endian);
  append_number(entry, std::to_underlying(preview::tiff::Type::u8), endian);
  append_number(entry, static_cast<std::uint32_t>(packet.size()), endian);
  if (packet.size() <= 4) append(entry, packet);
  if (packet.size() > 4) append_number(entry, static_cast<std::uint32_t>(packet_position), endian);
  entry.resize(entry_size);
  return entry;
}

// A new first directory is added at the end, so that nothing in the file has to move.
Result<Bytes, EmbedError> embed_in_tiff(ByteView file, ByteView packet) {
  if (file.size() < 8 || packet.empty()) return fail(EmbedError::malformed);
  const TiffView tiff = TRY(TiffView::of(file).or_error(EmbedError::unsupported));
  const auto old = TRY(tiff.first_directory(max_entries).or_error(EmbedError::malformed));
  std::vector<ByteView> entries;
  for (const TiffView::Field& field : old.fields) {
    if (field.tag != xmp_tag) entries.push_back(file.after(field.position).first(entry_size));
  }

  const std::size_t position = (file.size() + 3) / 4 * 4;
  const std::size_t packet_position = position + (entries.size() + 1) * entry_size + 8;
  if (packet_position + packet.size() > UINT32_MAX) return fail(EmbedError::too_large);
  const Bytes added = xmp_entry(packet, packet_position, tiff.endian);
  entries.emplace_back(added);
  std::ranges::stable_sort(entries, {}, [&](ByteView entry) { return entry.u16(0, tiff.endian); });

  Bytes out;
  out.reserve(packet_position + packet.size());
  append(out, file);
  out.resize(position);
  put_number(out, 4, static_cast<std::uint32_t>(position), tiff.endian);
  append_number(out, static_cast<std::uint16_t>(entries.size()), tiff.endian);
  for (const ByteView entry : entries) append(out, entry);
  append_number(out, old.next, tiff.endian);
  if (packet.size() > 4) {
    out.resize(packet_position);
    append(out, packet);
  }
  return out;
}

}  // namespace

std::string_view message_of(EmbedError error) {
  switch (error) {
    case EmbedError::unsupported: return "this format has no verified embedded XMP writer";
    case EmbedError::malformed: return "the source image container is malformed";
    case EmbedError::too_large: return "the XMP packet is too large for this container";
  }
  std::unreachable();
}

Result<Bytes, EmbedError> embed_xmp(FileKind kind, ByteView file, ByteView packet) {
  if (kind == FileKind::jpeg) return embed_in_jpeg(file, packet);
  if (kind == FileKind::dng || kind == FileKind::tiff) return embed_in_tiff(file, packet);
  return fail(EmbedError::unsupported);
}

}  // namespace vorlen::handoff
