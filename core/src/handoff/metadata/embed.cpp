/*
 * Builds a copy of an image file around a new XMP packet and leaves the input as it is. A JPEG is
 * split into segments, which are appended again without the old XMP; the new packet is then
 * inserted near the front and the scan data follows unchanged. A TIFF or DNG keeps its bytes in
 * place, apart from the header's directory offset, and gains a new first directory at its end. The
 * JPEG path uses that same directory writer on its EXIF structure when the orientation cannot be
 * changed where it stands.
 */
#include "handoff/metadata/embed.h"

#include <algorithm>

#include "handoff/metadata/tiff_view.h"

namespace vorlen::handoff {
namespace {

using preview::Orientation;
using preview::jpeg::Segment;
using preview::tiff::entry_size;
using preview::tiff::Type;

constexpr std::uint16_t xmp_tag = 700;
constexpr std::size_t max_entries = 4096;
// A segment's length is a 16-bit number that counts its own two bytes, and the signature takes six
// more, which leaves 65,527.
constexpr std::size_t max_exif_body = UINT16_MAX - 2 - exif_segment.signature.size();

// An entry of a new first directory. A value of more than four bytes follows the directory.
struct NewEntry {
  std::uint16_t tag;
  Type type;
  std::uint32_t count;
  Bytes value;  // In the structure's byte order.
};

NewEntry orientation_entry(Orientation orientation, Endian endian) {
  NewEntry entry{preview::tiff::tag::orientation, Type::u16, 1, {}};
  append_number(entry.value, static_cast<std::uint16_t>(orientation), endian);
  return entry;
}

// Tag, type and count take eight bytes. The last four hold either the value itself, padded with
// zeros by the resize, or the position of a longer value.
Bytes encoded(const NewEntry& entry, std::size_t value_position, Endian endian) {
  Bytes bytes;
  append_number(bytes, entry.tag, endian);
  append_number(bytes, std::to_underlying(entry.type), endian);
  append_number(bytes, entry.count, endian);
  if (entry.value.size() <= 4) append(bytes, entry.value);
  if (entry.value.size() > 4)
    append_number(bytes, static_cast<std::uint32_t>(value_position), endian);
  bytes.resize(entry_size);
  return bytes;
}

// The structure with a new first directory added at its end, so that nothing in it has to move:
// the old one's entries, with `changed` in place of those of the same tags, sorted by tag.
Result<Bytes, EmbedError> with_first_directory(const TiffView& tiff,
                                               const std::vector<NewEntry>& changed) {
  const ByteView file = tiff.data;
  const auto old = TRY(tiff.first_directory(max_entries).or_error(EmbedError::malformed));
  std::vector<Bytes> entries;
  for (const TiffView::Field& field : old.fields) {
    // Every old entry with a replaced tag is left out, duplicates included. The others are copied
    // byte for byte, and their offsets stay true because the old file keeps its place at the
    // front.
    if (std::ranges::count(changed, field.tag, &NewEntry::tag) == 0)
      entries.push_back(file.after(field.position).first(entry_size).to_bytes());
  }

  const std::size_t position = (file.size() + 3) / 4 * 4;
  const std::size_t count = entries.size() + changed.size();
  // The directory is a count, its entries and a four-byte link; both it and the values start at
  // multiples of four. For a file of 1,001 bytes and 10 entries, the directory starts at 1004 and
  // ends at 1130, so the values start at 1132.
  std::size_t values_position = (position + 2 + count * entry_size + 4 + 3) / 4 * 4;
  Bytes values;
  for (const NewEntry& entry : changed) {
    entries.push_back(encoded(entry, values_position + values.size(), tiff.endian));
    if (entry.value.size() > 4) append(values, entry.value);
  }
  // The casts to 32 bits above may already have cut a position short, but then this sum is too
  // large as well and the entries are thrown away.
  if (count > UINT16_MAX || values_position + values.size() > UINT32_MAX)
    return fail(EmbedError::too_large);
  // TIFF wants entries in ascending order of tag. The entries are already encoded, so the tag is
  // read back in the file's byte order.
  std::ranges::stable_sort(entries, {}, [&](ByteView entry) { return entry.u16(0, tiff.endian); });

  Bytes out;
  out.reserve(values_position + values.size());
  append(out, file);
  out.resize(position);
  // Bytes 4 to 7 of the header hold the position of the first directory. The old directory stays
  // in the file, but the header no longer leads to it.
  put_number(out, 4, static_cast<std::uint32_t>(position), tiff.endian);
  append_number(out, static_cast<std::uint16_t>(count), tiff.endian);
  for (const Bytes& entry : entries) append(out, entry);
  // Keeps the directories that followed the old first one, such as a thumbnail's, within reach.
  append_number(out, old.next, tiff.endian);
  if (!values.empty()) {
    out.resize(values_position);
    append(out, values);
  }
  return out;
}

// The EXIF structure stating `orientation`: changed where it stands when it has the tag, or else
// with a new first directory. Nothing when it cannot be read or would not fit its segment.
std::optional<Bytes> exif_oriented(ByteView exif, Orientation orientation) {
  const auto tiff = TiffView::of(exif);
  const auto first = tiff ? tiff->first_directory(max_entries).ok() : std::nullopt;
  if (!first) return std::nullopt;
  if (const TiffView::Field* stated = first->find(preview::tiff::tag::orientation)) {
    Bytes edited = exif.to_bytes();
    const auto number = static_cast<std::uint32_t>(orientation);
    if (set_number(edited, *stated, number, tiff->endian)) return edited;
  }
  // Also reached when the tag is there but its field could not be set: the new directory then
  // leaves the old entry out. An edit in place keeps the size, so only this way needs the size
  // check.
  std::optional<Bytes> added =
      with_first_directory(*tiff, {orientation_entry(orientation, tiff->endian)}).ok();
  if (!added || added->size() > max_exif_body) return std::nullopt;
  return added;
}

// Readers expect the packet right after these.
bool goes_before_xmp(const Segment& segment) {
  return jfif_segment.body_of(segment) || exif_segment.body_of(segment);
}

Result<Bytes, EmbedError> embed_in_jpeg(ByteView file, ByteView packet, Orientation orientation) {
  Bytes xmp;
  TRY(xmp_segment.append_to(xmp, packet).or_error(EmbedError::too_large));
  const JpegParts parts = TRY(split_jpeg(file).or_error(EmbedError::malformed));

  Bytes out = file.first(2).to_bytes();
  out.reserve(file.size() + xmp.size());
  // An offset and not an iterator, since appending may reallocate the buffer. It starts at 2,
  // right after the start marker, for a file with neither JFIF nor EXIF. After a JFIF segment of
  // 18 bytes it becomes 20.
  auto place = std::ssize(out);
  for (const Segment& segment : parts.segments) {
    if (xmp_segment.body_of(segment)) continue;
    const std::optional<ByteView> exif = exif_segment.body_of(segment);
    const std::optional<Bytes> oriented = exif && orientation != Orientation::unknown
                                              ? exif_oriented(*exif, orientation)
                                              : std::nullopt;
    if (oriented) {
      TRY(exif_segment.append_to(out, *oriented).or_error(EmbedError::malformed));
    } else {
      // Also taken when the EXIF data cannot be given the orientation: the segment is then copied
      // as it was, and the embedding still succeeds.
      TRY(append_segment(out, segment).or_error(EmbedError::malformed));
    }
    if (goes_before_xmp(segment)) place = std::ssize(out);
  }
  out.insert(out.begin() + place, xmp.begin(), xmp.end());
  append(out, parts.scan);
  return out;
}

Result<Bytes, EmbedError> embed_in_tiff(ByteView file, ByteView packet, Orientation orientation) {
  // The header's eight bytes must exist, because the directory offset at byte 4 is overwritten
  // later.
  if (file.size() < 8 || packet.empty()) return fail(EmbedError::malformed);
  const TiffView tiff = TRY(TiffView::of(file).or_error(EmbedError::unsupported));
  std::vector<NewEntry> changed{
      {xmp_tag, Type::u8, static_cast<std::uint32_t>(packet.size()), packet.to_bytes()}};
  if (orientation != Orientation::unknown)
    changed.push_back(orientation_entry(orientation, tiff.endian));
  return with_first_directory(tiff, changed);
}

}  // namespace

std::string_view message_of(EmbedError error) {
  switch (error) {
    case EmbedError::unsupported: return "this format has no verified embedded XMP writer";
    case EmbedError::malformed: return "the source image container is malformed";
    case EmbedError::too_large: return "the XMP packet is too large for this container";
  }
  // A new enumerator needs its own case above, as reaching this line is undefined behaviour.
  std::unreachable();
}

Result<Bytes, EmbedError> embed_xmp(FileKind kind, ByteView file, ByteView packet,
                                    Orientation orientation) {
  if (kind == FileKind::jpeg) return embed_in_jpeg(file, packet, orientation);
  if (kind == FileKind::dng || kind == FileKind::tiff)
    return embed_in_tiff(file, packet, orientation);
  return fail(EmbedError::unsupported);
}

}  // namespace vorlen::handoff
