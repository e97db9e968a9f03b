/*
 * Reads a TIFF structure in place and overwrites single numbers in it. A view starts from the
 * header, which fixes the byte order, and directories are then read with the position of each
 * entry kept. Reading a value and changing a number both go by those positions, so a field belongs
 * with the bytes it was read from.
 */
#include "handoff/metadata/tiff_view.h"

#include <algorithm>

namespace vorlen::handoff {

using preview::tiff::entry_size;

const TiffView::Field* TiffView::Directory::find(std::uint16_t tag) const {
  const auto found = std::ranges::find(fields, tag, &Field::tag);
  return found != fields.end() ? &*found : nullptr;
}

bool TiffView::has_signature(ByteView data) {
  return data.starts_with("II*\0"sv) || data.starts_with("MM\0*"sv);
}

MetadataResult<TiffView> TiffView::of(ByteView data) {
  if (!has_signature(data)) return fail(Malformed{});
  return TiffView{data, data.starts_with("II") ? Endian::little : Endian::big};
}

MetadataResult<TiffView::Directory> TiffView::directory(std::uint32_t offset,
                                                        std::size_t max_entries) const {
  const std::size_t count = TRY(or_malformed(data.u16(offset, endian)));
  if (count > max_entries) return fail(Malformed{});
  Directory directory{.position = offset};
  // link_position() moves on with each field pushed: here it is where the next entry starts, and
  // after the loop where the link stands. At offset 8 with three 12-byte entries, the link is at 8
  // + 2 + 36 = 46.
  while (directory.fields.size() < count) {
    const std::size_t position = directory.link_position();
    const auto entry = preview::tiff::parse_entry(data.after(position).first(entry_size), endian);
    directory.fields.push_back({TRY(or_malformed(entry)), position});
  }
  directory.next = TRY(or_malformed(data.u32(directory.link_position(), endian)));
  return directory;
}

MetadataResult<TiffView::Directory> TiffView::first_directory(std::size_t max_entries) const {
  return directory(TRY(or_malformed(data.u32(4, endian))), max_entries);
}

MetadataResult<ByteView> TiffView::value_of(const Field& field, std::uint64_t size) const {
  // Up to four bytes sit in the entry itself, after tag, type and count; a longer value sits at
  // the offset held there.
  return or_malformed(data.slice(size <= 4 ? field.position + 8 : field.value, size));
}

MetadataResult<void> set_number(Bytes& data, const TiffView::Field& field, std::uint32_t value,
                                Endian endian) {
  using preview::tiff::Type;
  if (field.count == 1 && field.type == Type::u32) {
    put_number(data, field.position + 8, value, endian);
  } else if (field.count == 1 && field.type == Type::u16 && value <= UINT16_MAX) {
    // The cast picks the two-byte write; TIFF puts a short value first in its four-byte slot in
    // either byte order.
    put_number(data, field.position + 8, static_cast<std::uint16_t>(value), endian);
  } else {
    return fail(Malformed{});
  }
  return {};
}

}  // namespace vorlen::handoff
