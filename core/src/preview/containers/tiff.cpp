#include "preview/containers/tiff.h"

#include <algorithm>

namespace vorlen::preview::tiff {
namespace {

using namespace std::string_view_literals;

constexpr std::uint32_t max_listed_offsets = 16;

std::optional<Endian> endian_of(std::string_view signature) {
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
  const std::optional<ByteView> field = bytes.slice(8, 4);
  if (!field) return std::nullopt;
  Entry entry{*bytes.u16(0, endian), Type{*bytes.u16(2, endian)}, *bytes.u32(4, endian)};
  entry.value = entry.type == Type::u16 ? *field->u16(0, endian) : *field->u32(0, endian);
  std::ranges::copy(*field, entry.field.begin());
  return entry;
}

std::optional<Directory> read_directory(ByteSource& source, Endian endian, std::uint64_t offset) {
  const std::optional<Bytes> count_field = source.read({offset, 2});
  if (!count_field) return std::nullopt;
  const std::size_t count = *ByteView(*count_field).u16(0, endian);
  if (count > max_entries) return std::nullopt;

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
  if (entry.type != Type::u32 || entry.count > max_listed_offsets) return {};
  if (entry.count == 1) return {entry.value};
  const Bytes list = source.read({entry.value, std::uint64_t{entry.count} * 4}).value_or(Bytes());
  std::vector<std::uint32_t> offsets;
  while (const auto offset = ByteView(list).u32(offsets.size() * 4, endian)) {
    offsets.push_back(*offset);
  }
  return offsets;
}

}  // namespace vorlen::preview::tiff
