/*
 * Gives typed access to one TIFF directory. The entries are read when a Tags is made, while longer
 * values are fetched from the file when asked for. Stored offsets count from a base, which lets a
 * structure nested inside a file be read like a file of its own. A broken directory, a missing
 * tag, an unfit type or a failed read all come out as nothing, so callers can chain lookups
 * without checking each step.
 */
#include "import/exif/tags.h"

#include <algorithm>

#include "base/unicode.h"

namespace vorlen::import {
namespace {

namespace tiff = preview::tiff;
using tiff::Type;

constexpr std::uint64_t max_text_bytes = 255;
constexpr Type signed_u16{8};
constexpr Type directory_offset{13};

// 0 for a type that holds no fact of ours.
std::uint64_t size_of(Type type) {
  if (type == Type::u8 || type == Type::ascii || type == Type::undefined) return 1;
  if (type == Type::u16 || type == signed_u16) return 2;
  if (type == Type::u32 || type == directory_offset) return 4;
  return type == Type::rational || type == Type::signed_rational ? 8 : 0;
}

std::uint64_t size_of(const tiff::Entry& entry) {
  // An unknown type makes the whole entry 0 bytes long, which find treats as a missing tag.
  return size_of(entry.type) * entry.count;
}

template <class Integer>
std::optional<double> fraction(ByteView bytes, Endian endian) {
  const auto numerator = static_cast<Integer>(*bytes.u32(0, endian));
  const auto denominator = static_cast<Integer>(*bytes.u32(4, endian));
  // Zero denominators do occur for unknown values, and dividing by one would give infinity or NaN.
  if (denominator == 0) return std::nullopt;
  return static_cast<double>(numerator) / denominator;
}

// `bytes` are one whole value.
std::optional<double> decode(Type type, ByteView bytes, Endian endian) {
  if (type == Type::rational) return fraction<std::uint32_t>(bytes, endian);
  if (type == Type::signed_rational) return fraction<std::int32_t>(bytes, endian);
  if (type == signed_u16) return static_cast<std::int16_t>(*bytes.u16(0, endian));
  // The other integers are told apart by their length alone, so the signed and fractional types
  // have to be handled above.
  if (bytes.size() == 4) return bytes.u32(0, endian);
  if (bytes.size() == 2) return bytes.u16(0, endian);
  return type == Type::ascii ? std::nullopt : bytes.u8(0);
}

}  // namespace

Tags::Tags(preview::ByteSource& file, std::uint64_t base, Endian endian, std::uint64_t position)
    : file_(&file),
      base_(base),
      endian_(endian),
      directory_(tiff::read_directory(file, endian, position).value_or(tiff::Directory())) {}

Tags Tags::first_of(preview::ByteSource& file, std::uint64_t base) {
  // The header gives the byte order as well as the first directory, whose offset counts from the
  // base and not from the start of the file.
  const auto header = tiff::parse_header(file.read({base, 8}).value_or(Bytes()));
  return header ? Tags(file, base, header->endian, base + header->first_directory) : Tags();
}

const tiff::Entry* Tags::find(std::uint16_t tag) const {
  // Where a tag occurs twice, the first entry is used.
  const auto entry = std::ranges::find(directory_.entries, tag, &tiff::Entry::tag);
  return entry != directory_.entries.end() && size_of(*entry) > 0 ? &*entry : nullptr;
}

// Empty unless all of `part` is there.
Bytes Tags::read(const tiff::Entry& entry, preview::Span part) const {
  // Four rationals take 32 bytes, so asking for a fifth would need 40 and gives nothing.
  if (part.offset + part.len > size_of(entry)) return {};
  // A value that fits is stored in the entry itself, and the field holds an offset only for longer
  // ones. That is also why position has a value when the read below is reached.
  if (size_of(entry) <= entry.field.size()) {
    return ByteView(entry.field).after(part.offset).first(part.len).to_bytes();
  }
  return file_->read({*position(entry.tag) + part.offset, part.len}).value_or(Bytes());
}

std::optional<std::uint64_t> Tags::position(std::uint16_t tag) const {
  const tiff::Entry* entry = find(tag);
  if (entry == nullptr || size_of(*entry) <= entry->field.size()) return std::nullopt;
  return base_ + *ByteView(entry->field).u32(0, endian_);
}

Bytes Tags::head(std::uint16_t tag, std::uint64_t limit) const {
  const tiff::Entry* entry = find(tag);
  // The limit is cut to the value's length because read refuses a part that runs past the end.
  return entry != nullptr ? read(*entry, {0, std::min(limit, size_of(*entry))}) : Bytes();
}

std::optional<std::string> Tags::text(std::uint16_t tag) const {
  const tiff::Entry* entry = find(tag);
  if (entry == nullptr || size_of(entry->type) != 1) return std::nullopt;
  const Bytes bytes = head(tag, max_text_bytes);
  const std::string_view stored = ByteView(bytes).text();

  // Only the text before the first zero byte counts. Control characters go before the trimming, so
  // spaces hidden behind a tab are trimmed too.
  std::u32string points = unicode::code_points(stored.substr(0, stored.find('\0')));
  std::erase_if(points, unicode::is_control);
  std::string text(unicode::trim(unicode::from_code_points(points)));
  return text.empty() ? std::nullopt : std::optional(std::move(text));
}

std::optional<double> Tags::number(std::uint16_t tag, std::uint32_t index) const {
  const tiff::Entry* entry = find(tag);
  if (entry == nullptr) return std::nullopt;
  // The index counts values and not bytes: index 2 of a 16-bit entry starts at byte 4.
  const Bytes bytes = read(*entry, {index * size_of(entry->type), size_of(entry->type)});
  return bytes.empty() ? std::nullopt : decode(entry->type, bytes, endian_);
}

std::optional<double> Tags::positive(std::uint16_t tag, std::uint32_t index) const {
  const std::optional<double> value = number(tag, index);
  // An empty optional never compares greater than 0, so a missing value stays missing.
  return value > 0 ? value : std::nullopt;
}

Tags Tags::directory_at(std::uint64_t position, std::optional<std::uint64_t> base) const {
  // Without a base of its own, the new directory inherits the one in use here.
  return {*file_, base.value_or(base_), endian_, position};
}

Tags Tags::child(std::uint16_t tag) const {
  const std::optional<double> offset = positive(tag);
  // A double holds every 32-bit offset exactly, so nothing is lost on the way through positive.
  return offset ? directory_at(base_ + static_cast<std::uint64_t>(*offset)) : Tags();
}

std::vector<Tags> Tags::children(std::uint16_t tag) const {
  constexpr std::uint32_t max_children = 16;
  std::vector<Tags> found;
  for (std::uint32_t i = 0; i < max_children; ++i) {
    const std::optional<double> offset = positive(tag, i);
    // The first missing or zero offset ends the list, and the fixed limit ends it for an entry
    // with a huge count.
    if (!offset) break;
    found.push_back(directory_at(base_ + static_cast<std::uint64_t>(*offset)));
  }
  return found;
}

Tags Tags::next() const {
  // An offset of 0 marks the end of the chain. This takes a single step and does not notice a
  // chain that leads back to itself.
  return directory_.next != 0 ? directory_at(base_ + directory_.next) : Tags();
}

}  // namespace vorlen::import
