#include "preview/containers/sensor_data.h"

#include <algorithm>

#include "preview/containers/tiff.h"

namespace vorlen::preview {
namespace {

constexpr std::uint64_t signature_bytes = 8;
constexpr std::size_t max_directories = 32;
// A tile of 256 pixels a side takes as many for a sensor of four gigapixels.
constexpr std::uint32_t max_pieces = 1 << 16;
constexpr std::uint32_t reduced_resolution = 1;

const tiff::Entry* find(const tiff::Directory& directory, std::uint16_t tag) {
  const auto found = std::ranges::find(directory.entries, tag, &tiff::Entry::tag);
  return found == directory.entries.end() ? nullptr : &*found;
}

// Previews and thumbnails are told apart as reduced; what they lack shows where they are used.
bool full_size(const tiff::Directory& directory) {
  const tiff::Entry* kind = find(directory, tiff::tag::subfile_type);
  return kind == nullptr || (kind->value & reduced_resolution) == 0;
}

bool listed(tiff::Type type) {
  return type == tiff::Type::u16 || type == tiff::Type::u32;
}

// A piece whose length is not stated must at least begin within the file.
bool pieces_within(ByteSource& file, Endian endian, const tiff::Directory& directory,
                   std::uint16_t offsets_tag, std::uint16_t lengths_tag) {
  const tiff::Entry* offsets_entry = find(directory, offsets_tag);
  if (offsets_entry == nullptr) return true;
  const auto offsets = tiff::read_numbers(file, endian, *offsets_entry, max_pieces);
  // A list too long to judge is left to the decoder; one that is not in the file is cut off too.
  if (!offsets) return offsets_entry->count > max_pieces || !listed(offsets_entry->type);
  const tiff::Entry* lengths_entry = find(directory, lengths_tag);
  const auto lengths =
      lengths_entry ? tiff::read_numbers(file, endian, *lengths_entry, max_pieces) : std::nullopt;
  for (std::size_t at = 0; at < offsets->size(); ++at) {
    const std::uint32_t length = lengths && at < lengths->size() ? (*lengths)[at] : 0;
    if (!file.holds({(*offsets)[at], std::max<std::uint64_t>(length, 1)})) return false;
  }
  return true;
}

}  // namespace

bool sensor_data_within(ByteSource& file) {
  const std::optional<tiff::Header> header =
      tiff::parse_header(file.head(signature_bytes).value_or(Bytes()));
  if (!header) return true;
  for (const tiff::Directory& directory : tiff::read_directories(file, *header, max_directories)) {
    if (!full_size(directory)) continue;
    const Endian endian = header->endian;
    if (!pieces_within(file, endian, directory, tiff::tag::strip_offsets,
                       tiff::tag::strip_byte_counts) ||
        !pieces_within(file, endian, directory, tiff::tag::tile_offsets,
                       tiff::tag::tile_byte_counts)) {
      return false;
    }
  }
  return true;
}

}  // namespace vorlen::preview
