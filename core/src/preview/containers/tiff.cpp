/*
 * Turns the bytes of a TIFF structure into lists of entries, reading only the parts it needs from
 * a ByteSource. parse_header gives the byte order and the first offset, both of which the other
 * readers depend on. read_directories then walks from there, calling read_directory for each
 * offset and read_offsets for the entries that lead to further directories. Offsets and counts
 * come from the file, so each is bounded before memory is reserved for it. What cannot be read
 * comes back as nothing or is skipped, not as an error.
 */
#include "preview/containers/tiff.h"

#include <algorithm>
#include <set>

namespace vorlen::preview::tiff {
namespace {

using namespace std::string_view_literals;

constexpr std::uint32_t max_listed_offsets = 16;

std::optional<Endian> endian_of(std::string_view signature) {
  // The sv suffix matters where a literal holds a NUL: as a plain C string, "MM\0*" would end
  // after two characters and never equal a four-byte signature.
  if (signature == "II*\0"sv || signature == "IIU\0"sv || signature == "IIRO") {
    return Endian::little;
  }
  if (signature == "MM\0*"sv || signature == "MMOR") return Endian::big;
  return std::nullopt;
}

}  // namespace

std::optional<Header> parse_header(ByteView head) {
  const std::optional<Endian> endian = endian_of(head.first(4).text());
  if (!endian) return std::nullopt;
  const std::optional<std::uint32_t> first = head.u32(4, *endian);
  if (!first) return std::nullopt;
  return Header{*endian, *first};
}

std::optional<Entry> parse_entry(ByteView bytes, Endian endian) {
  // The last four of the entry's 12 bytes are fetched first. Once they are there, so are the eight
  // before them, and the reads below can be dereferenced unchecked.
  const std::optional<ByteView> field = bytes.slice(8, 4);
  if (!field) return std::nullopt;
  Entry entry{*bytes.u16(0, endian), Type{*bytes.u16(2, endian)}, *bytes.u32(4, endian)};
  // A u16 fills only the first two bytes of the field. Big-endian 6 is stored as 00 06 00 00,
  // which would come out as 393216 if it were read as a u32.
  entry.value = entry.type == Type::u16 ? *field->u16(0, endian) : *field->u32(0, endian);
  std::ranges::copy(*field, entry.field.begin());
  return entry;
}

std::optional<Directory> read_directory(ByteSource& source, Endian endian, std::uint64_t offset) {
  const std::optional<Bytes> count_field = source.read({offset, 2});
  if (!count_field) return std::nullopt;
  const std::size_t count = *ByteView(*count_field).u16(0, endian);
  if (count > max_entries) return std::nullopt;

  // The entries and the offset of the next directory are read in one go: 2 entries take 2 * 12 + 4
  // = 28 bytes, with the next offset at byte 24. The limit on the count keeps this read to 12292
  // bytes.
  const std::optional<Bytes> table = source.read({offset + 2, count * entry_size + 4});
  if (!table) return std::nullopt;
  Directory directory{.next = *ByteView(*table).u32(count * entry_size, endian)};
  directory.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    directory.entries.push_back(*parse_entry(ByteView(*table).after(i * entry_size), endian));
  }
  return directory;
}

std::vector<std::uint32_t> read_offsets(ByteSource& source, Endian endian, const Entry& entry) {
  if (entry.type != Type::u32) return {};
  // A single offset is taken from the field itself, two or more from the place it points to. A
  // list that cannot be read counts as empty, so the walk goes on without it.
  return read_numbers(source, endian, entry, max_listed_offsets)
      .value_or(std::vector<std::uint32_t>());
}

std::optional<std::vector<std::uint32_t>> read_numbers(ByteSource& source, Endian endian,
                                                       const Entry& entry,
                                                       std::uint32_t max_count) {
  const std::uint64_t width = entry.type == Type::u16 ? 2 : entry.type == Type::u32 ? 4 : 0;
  // A width of 0 marks a type that is not read as numbers. The count is checked before anything is
  // read or reserved, as the file may claim up to 2^32 - 1.
  if (width == 0 || entry.count > max_count) return std::nullopt;
  const std::uint64_t length = width * entry.count;
  const std::optional<Bytes> stored = length <= entry.field.size()
                                          ? Bytes(entry.field.begin(), entry.field.end())
                                          : source.read({entry.value, length});
  if (!stored) return std::nullopt;
  std::vector<std::uint32_t> numbers;
  numbers.reserve(entry.count);
  // The loop is bounded by `length`, not by the bytes in hand: a lone u16 has a length of 2 but
  // comes with the whole four-byte field. A count of 0 gives an empty list, not a failure.
  for (std::uint64_t at = 0; at < length; at += width) {
    const ByteView bytes(*stored);
    numbers.push_back(width == 2 ? *bytes.u16(at, endian) : *bytes.u32(at, endian));
  }
  return numbers;
}

std::vector<Directory> read_directories(ByteSource& source, const Header& header,
                                        std::size_t max_directories) {
  // EXIF and GPS entries are followed only when they hold exactly one offset; a sub-directory
  // entry may list several.
  const auto points_to_directories = [](const Entry& entry) {
    const bool single = entry.tag == tag::exif_directory || entry.tag == tag::gps_directory;
    return entry.tag == tag::sub_directories || (single && entry.count == 1);
  };
  std::vector<Directory> directories;
  std::vector<std::uint32_t> waiting{header.first_directory};
  std::set<std::uint32_t> visited;
  // `visited` also counts the directories that could not be read, so the limit bounds the attempts
  // and not just the results. Together with the check for repeats it ends the walk even where
  // directories point back at each other.
  while (!waiting.empty() && visited.size() < max_directories) {
    const std::uint32_t offset = waiting.back();
    waiting.pop_back();
    if (offset == 0 || !visited.insert(offset).second) continue;
    std::optional<Directory> directory = read_directory(source, header.endian, offset);
    if (!directory) continue;
    for (const Entry& entry : directory->entries) {
      if (points_to_directories(entry))
        std::ranges::copy(read_offsets(source, header.endian, entry), std::back_inserter(waiting));
    }
    // Pushed last, the next directory is popped first. With sub-directories at 100 and 200 and a
    // next one at 300, the order is 300 and what it leads to, then 200, then 100.
    waiting.push_back(directory->next);
    directories.push_back(std::move(*directory));
  }
  return directories;
}

}  // namespace vorlen::preview::tiff
