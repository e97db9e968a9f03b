#pragma once

#include <array>
#include <vector>

#include "preview/containers/byte_source.h"

// The directories of TIFF, which most RAW formats and all EXIF data are made of. Offsets count from
// the TIFF header, so a structure inside another file gets a source of its own.
namespace vorlen::preview::tiff {

constexpr std::size_t entry_size = 12;
constexpr std::size_t max_entries = 1024;

enum class Type : std::uint16_t {
  u8 = 1,
  ascii = 2,
  u16 = 3,
  u32 = 4,
  rational = 5,
  undefined = 7,
  signed_rational = 10,
};

namespace tag {
constexpr std::uint16_t panasonic_jpeg = 46;
constexpr std::uint16_t subfile_type = 254;
constexpr std::uint16_t strip_offsets = 273;
constexpr std::uint16_t orientation = 274;
constexpr std::uint16_t strip_byte_counts = 279;
constexpr std::uint16_t tile_offsets = 324;
constexpr std::uint16_t tile_byte_counts = 325;
constexpr std::uint16_t sub_directories = 330;
constexpr std::uint16_t jpeg_offset = 513;
constexpr std::uint16_t jpeg_length = 514;
constexpr std::uint16_t exif_directory = 34665;
constexpr std::uint16_t gps_directory = 34853;
}  // namespace tag

struct Header {
  Endian endian;
  std::uint32_t first_directory;
};

struct Entry {
  std::uint16_t tag = 0;
  Type type{};
  std::uint32_t count = 0;
  // The first number of a `u16` entry; else the whole field, which is a number or an offset.
  std::uint32_t value = 0;
  // The field as it is stored, for values of up to four bytes.
  std::array<std::uint8_t, 4> field{};
};

struct Directory {
  std::vector<Entry> entries;
  std::uint32_t next = 0;  // 0 ends the chain.
};

// Knows the signatures of TIFF, Panasonic RW2 and Olympus ORF.
std::optional<Header> parse_header(ByteView head);
// The entry that `bytes` begin with.
std::optional<Entry> parse_entry(ByteView bytes, Endian endian);
// Nothing for a directory that is cut short or claims more than `max_entries`.
std::optional<Directory> read_directory(ByteSource& source, Endian endian, std::uint64_t offset);
// The directories that a `u32` entry points to; none when it lists more than 16.
std::vector<std::uint32_t> read_offsets(ByteSource& source, Endian endian, const Entry& entry);
// The numbers of a `u16` or `u32` entry; nothing when it has more than `max_count` or they do not
// lie within the file.
std::optional<std::vector<std::uint32_t>> read_numbers(ByteSource& source, Endian endian,
                                                       const Entry& entry, std::uint32_t max_count);
// The directories of the structure, those they point to and those of EXIF and GPS, each once and
// at most `max_directories` of them; those that cannot be read are left out.
std::vector<Directory> read_directories(ByteSource& source, const Header& header,
                                        std::size_t max_directories);

}  // namespace vorlen::preview::tiff
