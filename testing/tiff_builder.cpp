/*
 * Assembles a TIFF file from two buffers: one with the header and directories, one with the data
 * they point to. Each add returns a final file offset, so callers add data and sub-directories
 * first and put those offsets into later fields. `finish` joins the buffers and fills in the first
 * directory's offset.
 */
#include "testing/tiff_builder.h"

#include <algorithm>
#include <stdexcept>

namespace vorlen::testing {
namespace {

using preview::tiff::Type;

// The data starts at this fixed offset, so its addresses are known before the directories are
// complete. Directories may fill at most this much when there is data.
constexpr std::size_t directory_area = 4096;
constexpr std::size_t field_size = 4;

bool is_rational(Type type) {
  return type == Type::rational || type == Type::signed_rational;
}

}  // namespace

TiffField TiffField::shorts(std::uint16_t tag, std::vector<std::uint32_t> values) {
  return {tag, Type::u16, std::move(values)};
}

TiffField TiffField::longs(std::uint16_t tag, std::vector<std::uint32_t> values) {
  return {tag, Type::u32, std::move(values)};
}

TiffField TiffField::bytes(std::uint16_t tag, ByteView values, Type type) {
  return {tag, type, {values.begin(), values.end()}};
}

TiffField TiffField::text(std::uint16_t tag, std::string_view value) {
  // The closing NUL is part of the value and of its count: "Ada" counts 4.
  return bytes(tag, std::string(value) + '\0', Type::ascii);
}

TiffField TiffField::rationals(std::uint16_t tag, const std::vector<Rational>& values, Type type) {
  TiffField field{tag, type, {}};
  for (const Rational value : values) {
    // The cast keeps the bits of a negative number: -1 is stored as 0xFFFFFFFF.
    field.numbers.push_back(static_cast<std::uint32_t>(value.numerator));
    field.numbers.push_back(static_cast<std::uint32_t>(value.denominator));
  }
  return field;
}

TiffBuilder::TiffBuilder(std::string_view signature, ByteView after_header)
    : endian_(signature.starts_with("MM") ? Endian::big : Endian::little) {
  append(directories_, signature);
  // Holds the place of the first directory's offset, so that with a four-byte signature what
  // follows starts at 8, where it will be in the file.
  append_number<std::uint32_t>(directories_, 0, endian_);
  append(directories_, after_header);
}

std::uint32_t TiffBuilder::add_data(ByteView data) {
  const std::size_t offset = directory_area + data_.size();
  append(data_, data);
  return static_cast<std::uint32_t>(offset);
}

std::uint32_t TiffBuilder::add_directory(std::vector<TiffField> fields, std::uint32_t next) {
  // TIFF wants entries in ascending tag order; the stable sort keeps repeated tags as given.
  std::ranges::stable_sort(fields, {}, &TiffField::tag);
  const std::size_t offset = directories_.size();
  // Long values follow the entry count (2 bytes), the entries and the next-directory offset (4).
  // With TIFF's 12-byte entries, two fields at offset 8 put them at 8 + 2 + 24 + 4 = 38.
  const std::size_t values_offset = offset + 2 + fields.size() * preview::tiff::entry_size + 4;
  Bytes long_values;

  append_number(directories_, static_cast<std::uint16_t>(fields.size()), endian_);
  for (const TiffField& field : fields) {
    const std::size_t count = field.numbers.size() / (is_rational(field.type) ? 2 : 1);
    append_number(directories_, field.tag, endian_);
    append_number(directories_, static_cast<std::uint16_t>(field.type), endian_);
    append_number(directories_, static_cast<std::uint32_t>(count), endian_);
    const Bytes value = encode(field);
    // `encode` pads to at least four bytes, so exactly four means that the value fits in the entry
    // itself. Anything longer is replaced by its offset.
    if (value.size() == field_size) {
      append(directories_, value);
    } else {
      const auto value_offset = static_cast<std::uint32_t>(values_offset + long_values.size());
      append_number(directories_, value_offset, endian_);
      append(long_values, value);
    }
  }
  append_number(directories_, next, endian_);
  append(directories_, long_values);
  return static_cast<std::uint32_t>(offset);
}

Bytes TiffBuilder::encode(const TiffField& field) const {
  Bytes value;
  for (const std::uint32_t number : field.numbers) {
    if (field.type == Type::u32 || is_rational(field.type)) {
      append_number(value, number, endian_);
    } else if (field.type == Type::u16) {
      append_number(value, static_cast<std::uint16_t>(number), endian_);
    } else {
      value.push_back(static_cast<std::uint8_t>(number));
    }
  }
  // One short grows from 2 bytes to 4, three shorts stay at 6, and five single bytes become 6. The
  // even length keeps the next value's alignment.
  value.resize(std::max(field_size, value.size() + value.size() % 2));
  return value;
}

Bytes TiffBuilder::finish(std::uint32_t first_directory) const {
  // Takes the signature, writes the real offset, then skips the eight header bytes. The buffers
  // are untouched, so it can be called again.
  Bytes file = ByteView(directories_).first(4).to_bytes();
  append_number(file, first_directory, endian_);
  append(file, ByteView(directories_).after(8));
  if (data_.empty()) return file;
  if (file.size() > directory_area) throw std::length_error("the directories overlap the data");
  // Pads the gap with zeros so that the data lands where `add_data` said.
  file.resize(directory_area);
  append(file, data_);
  return file;
}

}  // namespace vorlen::testing
