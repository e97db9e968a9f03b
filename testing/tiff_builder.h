#pragma once

#include <string_view>
#include <vector>

#include "preview/containers/tiff.h"

namespace vorlen::testing {

struct Rational {
  std::int32_t numerator = 0;
  std::int32_t denominator = 1;
};

// One entry of a directory, before it has a byte order.
struct TiffField {
  std::uint16_t tag;
  preview::tiff::Type type;
  std::vector<std::uint32_t> numbers;  // Two for each rational.

  static TiffField shorts(std::uint16_t tag, std::vector<std::uint32_t> values);
  static TiffField longs(std::uint16_t tag, std::vector<std::uint32_t> values);
  static TiffField bytes(std::uint16_t tag, ByteView values,
                         preview::tiff::Type type = preview::tiff::Type::u8);
  static TiffField text(std::uint16_t tag, std::string_view value);
  static TiffField rationals(std::uint16_t tag, const std::vector<Rational>& values,
                             preview::tiff::Type type = preview::tiff::Type::rational);
};

// Writes a TIFF structure with its directories at the front, as cameras do. What is pointed to is
// added before what points to it.
class TiffBuilder {
 public:
  // `signature` is the file's first four bytes and gives the byte order; `after_header` follows
  // the offset of the first directory.
  explicit TiffBuilder(std::string_view signature = {"II*\0", 4}, ByteView after_header = {});

  // Each answers the offset of what it added.
  std::uint32_t add_data(ByteView data);
  std::uint32_t add_directory(std::vector<TiffField> fields, std::uint32_t next = 0);

  Bytes finish(std::uint32_t first_directory) const;

 private:
  Bytes encode(const TiffField& field) const;

  Endian endian_;
  Bytes directories_;
  Bytes data_;
};

}  // namespace vorlen::testing
