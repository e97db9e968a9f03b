#pragma once

#include "handoff/metadata/segments.h"
#include "preview/containers/tiff.h"

namespace vorlen::handoff {

// A plain TIFF structure in memory, with the positions that editing it needs.
struct TiffView {
  struct Field : preview::tiff::Entry {
    std::size_t position = 0;  // Of the entry.
  };
  struct Directory {
    std::size_t position = 0;
    std::vector<Field> fields;
    std::uint32_t next = 0;

    std::size_t link_position() const {
      return position + 2 + fields.size() * preview::tiff::entry_size;
    }
    const Field* find(std::uint16_t tag) const;
  };

  ByteView data;
  Endian endian;

  // The makers' variations on the header do not count.
  static bool has_signature(ByteView data);
  static MetadataResult<TiffView> of(ByteView data);

  MetadataResult<Directory> directory(std::uint32_t offset,
                                      std::size_t max_entries = preview::tiff::max_entries) const;
  MetadataResult<Directory> first_directory(
      std::size_t max_entries = preview::tiff::max_entries) const;
  // The field's value, which is `size` bytes long.
  MetadataResult<ByteView> value_of(const Field& field, std::uint64_t size) const;
};

// Gives a field of one number a new value where it stands, so that no offset changes. Refused for
// a field of another shape, or a value that its type cannot hold.
MetadataResult<void> set_number(Bytes& data, const TiffView::Field& field, std::uint32_t value,
                                Endian endian);

// Overwrites a number that lies within `data`.
template <std::unsigned_integral T>
void put_number(Bytes& data, std::size_t position, T value, Endian endian) {
  Bytes encoded;
  append_number(encoded, value, endian);
  for (const std::uint8_t byte : encoded) data.at(position++) = byte;
}

}  // namespace vorlen::handoff
