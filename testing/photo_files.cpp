/*
 * Assembles JPEG and camera RAW files in memory, from a size, a seed, a grain and EXIF values.
 * Lists of TIFF fields are put together first; a TiffBuilder then stores data and directories and
 * gives back their offsets, so whatever is pointed at has to be added before what points at it.
 * raw_file() chooses the container, and the previews inside come from jpeg_file(). Only the DNG
 * holds sensor samples of the picture; the other formats carry filler in their place.
 */
#include "testing/photo_files.h"

#include <fmt/core.h>

#include <bit>
#include <cstdlib>

#include "preview/codecs/jpeg.h"
#include "preview/containers/bmff.h"
#include "preview/containers/raf.h"
#include "testing/must.h"
#include "testing/picture.h"

namespace vorlen::testing {
namespace {

using namespace std::string_view_literals;
using preview::Size;
using preview::tiff::Type;
using Fields = std::vector<TiffField>;

namespace tag {
using namespace preview::tiff::tag;
constexpr std::uint16_t panasonic_width = 2, panasonic_height = 3, subfile_type = 254, width = 256,
                        height = 257, bits_per_sample = 258, compression = 259, photometric = 262,
                        make = 271, model = 272, samples_per_pixel = 277, rows_per_strip = 278,
                        cfa_size = 33421, cfa_pattern = 33422, exposure = 33434, aperture = 33437,
                        iso = 34855, taken = 36867, utc_offset = 36881, focal_length = 37386,
                        subseconds = 37521, exif_width = 40962, exif_height = 40963,
                        lens_make = 42035, lens_model = 42036, dng_version = 50706,
                        unique_model = 50708, white_level = 50717, colour_matrix = 50721,
                        as_shot_neutral = 50728, illuminant = 50778, tile_width = 322,
                        tile_length = 323, tile_offsets = 324, tile_byte_counts = 325;
}  // namespace tag

Bytes joined(std::initializer_list<ByteView> pieces) {
  Bytes all;
  for (const ByteView piece : pieces) append(all, piece);
  return all;
}

// Numbers are cut to the width of T, so lengths and sizes have to fit it. As 16 bits, 0xFFD8 gives
// the bytes FF D8.
template <std::unsigned_integral T>
Bytes big_endian(std::initializer_list<std::size_t> numbers) {
  Bytes bytes;
  for (const std::size_t number : numbers)
    append_number(bytes, static_cast<T>(number), Endian::big);
  return bytes;
}

Fields operator+(Fields fields, const Fields& more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

// An empty text gives no field at all, so a value left out of the EXIF is absent from the file,
// not blank. The next two do the same for 0.
Fields stated(std::uint16_t tag, const std::string& text) {
  return text.empty() ? Fields() : Fields{TiffField::text(tag, text)};
}

Fields stated(std::uint16_t tag, std::uint16_t number) {
  return number == 0 ? Fields() : Fields{TiffField::shorts(tag, {number})};
}

Fields stated(std::uint16_t tag, Rational number) {
  return number.numerator == 0 ? Fields() : Fields{TiffField::rationals(tag, {number})};
}

Fields camera_fields(const Exif& exif) {
  return stated(tag::make, exif.make) + stated(tag::model, exif.model) +
         stated(tag::orientation, exif.orientation);
}

Fields exposure_fields(const Exif& exif, Size size) {
  return Fields{TiffField::longs(tag::exif_width, {size.width}),
                TiffField::longs(tag::exif_height, {size.height})} +
         stated(tag::taken, exif.taken) + stated(tag::subseconds, exif.subseconds) +
         stated(tag::utc_offset, exif.utc_offset) + stated(tag::lens_make, exif.lens_make) +
         stated(tag::lens_model, exif.lens_model) + stated(tag::iso, exif.iso) +
         stated(tag::exposure, exif.exposure) + stated(tag::aperture, exif.aperture) +
         stated(tag::focal_length, exif.focal_length);
}

// Ends a structure with a first directory of `fields`, the camera and a link to the exposure.
Bytes finish_with_exif(TiffBuilder& tiff, const Fields& fields, const Exif& exif, Size size) {
  // The exposure directory goes in first, since the link in the first directory needs its offset.
  const std::uint32_t exposure = tiff.add_directory(exposure_fields(exif, size));
  const Fields link{TiffField::longs(tag::exif_directory, {exposure})};
  return tiff.finish(tiff.add_directory(fields + camera_fields(exif) + link));
}

Bytes lone_directory(Fields fields) {
  TiffBuilder tiff;
  return tiff.finish(tiff.add_directory(std::move(fields)));
}

// Without a preview the result is empty. RW2 and RAF pass their EXIF on to the preview; the others
// leave it bare and keep those values in directories.
Bytes embedded_preview(const RawFile& raw, const Exif& exif = {}) {
  if (!raw.preview) return {};
  return jpeg_file({.size = *raw.preview, .exif = exif, .seed = raw.seed, .grain = raw.grain});
}

// The seed at the front makes the data of files with different seeds differ. A size of 24 by 16
// gives 384 bytes: four of seed, then 380 of 0x55.
Bytes filler(const RawFile& raw) {
  Bytes bytes = big_endian<std::uint32_t>({raw.seed});
  bytes.resize(raw.size.pixels(), 0x55);
  return bytes;
}

// Sixteen linear bits for each pixel, behind red, green, green and blue filters, row by row.
std::vector<std::uint16_t> bayer_samples(const RawFile& raw) {
  const preview::RgbImage scene = picture(raw.size, raw.seed, raw.grain);
  std::vector<std::uint16_t> samples;
  samples.reserve(raw.size.pixels());
  for (std::size_t y = 0; y < raw.size.height; ++y) {
    for (std::size_t x = 0; x < raw.size.width; ++x) {
      // The parities add up to channel 0, 1, 1 or 2, which is the filter pattern. Squaring roughly
      // undoes the gamma of the picture and spreads 0 to 255 over 0 to 65025, still within 16
      // bits.
      const int value = scene.row(y)[x * preview::RgbImage::channels + y % 2 + x % 2];
      samples.push_back(static_cast<std::uint16_t>(value * value));
    }
  }
  return samples;
}

Bytes bayer_mosaic(const RawFile& raw) {
  Bytes mosaic;
  for (const std::uint16_t sample : bayer_samples(raw))
    append_number(mosaic, sample, Endian::little);
  return mosaic;
}

// Writes bits from the most significant down, with a zero after each 0xFF as JPEG stuffs them.
class BitWriter {
 public:
  void put(std::uint32_t bits, int count) {
    for (int at = count - 1; at >= 0; --at) {
      byte_ = static_cast<std::uint8_t>(byte_ << 1 | (bits >> at & 1));
      if (++filled_ == 8) flush();
    }
  }
  // Pads the last byte with ones, as JPEG asks. A padded byte of 0xFF gets its zero too, because
  // the padding goes through put().
  Bytes finish() && {
    while (filled_ != 0) put(1, 1);
    return std::move(bytes_);
  }

 private:
  void flush() {
    bytes_.push_back(byte_);
    if (byte_ == 0xFF) bytes_.push_back(0);
    byte_ = 0;
    filled_ = 0;
  }
  Bytes bytes_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

// One lossless JPEG of 16-bit samples, each predicted from its left neighbour or, first in its row,
// from the one above. Every difference class has a code of five bits.
Bytes lossless_jpeg(const std::vector<std::uint16_t>& samples, Size size) {
  // Classes 0 to 16 count the bits of a difference. Codes of four bits would number 16, one too
  // few.
  constexpr int classes = 17;
  constexpr int code_bits = 5;
  Bytes table{0};  // Class 0, table 0.
  // The table lists how many codes there are of each length, then their values. JPEG hands out
  // codes of one length in rising order from 0, so the code of a class is its own number in five
  // bits, and the loop below can write it without a lookup.
  for (int length = 1; length <= 16; ++length) table.push_back(length == code_bits ? classes : 0);
  for (int value = 0; value < classes; ++value) table.push_back(static_cast<std::uint8_t>(value));

  BitWriter bits;
  // JPEG predicts the very first sample as half the range, which is 32768 for 16 bits.
  std::uint16_t above = 1 << 15;
  for (std::size_t y = 0; y < size.height; ++y) {
    for (std::size_t x = 0; x < size.width; ++x) {
      const std::uint16_t sample = samples[y * size.width + x];
      const std::uint16_t predicted = x == 0 ? above : samples[y * size.width + x - 1];
      if (x == 0) above = sample;
      // Differences wrap at 65536, as they do in a decoder: 65025 after 0 becomes -511, which
      // leads back to 65025.
      const auto difference = static_cast<std::int16_t>(sample - predicted);
      const int magnitude = std::abs(int{difference});
      const int length = magnitude == 0 ? 0 : std::bit_width(static_cast<unsigned>(magnitude));
      bits.put(static_cast<std::uint32_t>(length), code_bits);
      // Class 16 stands for 32768 alone, so like class 0 it has no further bits.
      if (length == 0 || length == 16) continue;
      // A negative difference is shifted so that its top bit is 0: in two bits, -3 is 00, -2 is
      // 01, 2 is 10 and 3 is 11.
      const int stored = difference > 0 ? difference : difference + (1 << length) - 1;
      bits.put(static_cast<std::uint32_t>(stored), length);
    }
  }
  const auto segment = [](std::uint16_t marker, ByteView body) {
    return joined({big_endian<std::uint16_t>({marker, body.size() + 2}), body});
  };
  const Bytes frame = joined(
      {"\x10"sv, big_endian<std::uint16_t>({size.height, size.width}), "\x01\x00\x11\x00"sv});
  // The 1 in the fourth byte of the scan header selects prediction from the left, which has to
  // agree with the loop above. The literals need their sv suffix, as they contain zero bytes.
  return joined({big_endian<std::uint16_t>({0xFFD8}), segment(0xFFC4, table),
                 segment(0xFFC3, frame), segment(0xFFDA, "\x01\x00\x00\x01\x00\x00"sv),
                 std::move(bits).finish(), big_endian<std::uint16_t>({0xFFD9})});
}

// The sensor's samples in square tiles of lossless JPEG, from left to right and top to bottom.
Fields lossless_tiles(TiffBuilder& tiff, const RawFile& raw) {
  const std::vector<std::uint16_t> samples = bayer_samples(raw);
  // Must not be 0, or the loops would not advance; dng_file() takes the plain strip in that case.
  const std::uint32_t edge = raw.tile_edge;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t top = 0; top < raw.size.height; top += edge) {
    for (std::uint32_t left = 0; left < raw.size.width; left += edge) {
      std::vector<std::uint16_t> tile;
      for (std::uint32_t y = top; y < top + edge; ++y) {
        for (std::uint32_t x = left; x < left + edge; ++x) {
          // Tiles that reach past the picture repeat its last row and column: with 40 columns and
          // an edge of 32, the second tile fills its columns 40 to 63 from column 39.
          const std::uint32_t inside_y = std::min(y, raw.size.height - 1);
          tile.push_back(samples[inside_y * raw.size.width + std::min(x, raw.size.width - 1)]);
        }
      }
      const Bytes jpeg = lossless_jpeg(tile, {edge, edge});
      offsets.push_back(tiff.add_data(jpeg));
      lengths.push_back(static_cast<std::uint32_t>(jpeg.size()));
    }
  }
  return {TiffField::longs(tag::width, {raw.size.width}),
          TiffField::longs(tag::height, {raw.size.height}),
          TiffField::longs(tag::tile_width, {edge}),
          TiffField::longs(tag::tile_length, {edge}),
          TiffField::longs(tag::tile_offsets, offsets),
          TiffField::longs(tag::tile_byte_counts, lengths),
          TiffField::shorts(tag::compression, {7})};
}

// One strip holds the whole picture, so its offset and length are single values. The data need not
// match the size, which lets JPEGs and filler share this.
Fields strip_fields(TiffBuilder& tiff, Size size, ByteView data) {
  return {TiffField::longs(tag::width, {size.width}), TiffField::longs(tag::height, {size.height}),
          TiffField::longs(tag::rows_per_strip, {size.height}),
          TiffField::longs(tag::strip_offsets, {tiff.add_data(data)}),
          TiffField::longs(tag::strip_byte_counts, {static_cast<std::uint32_t>(data.size())})};
}

Fields preview_as_strip(TiffBuilder& tiff, const RawFile& raw) {
  if (!raw.preview) return {};
  return strip_fields(tiff, *raw.preview, embedded_preview(raw)) +
         Fields{TiffField::longs(tag::subfile_type, {1}), TiffField::shorts(tag::compression, {7}),
                TiffField::shorts(tag::photometric, {6}),
                TiffField::shorts(tag::bits_per_sample, {8, 8, 8}),
                TiffField::shorts(tag::samples_per_pixel, {3})};
}

Fields preview_as_interchange(TiffBuilder& tiff, const RawFile& raw) {
  if (!raw.preview) return {};
  const Bytes jpeg = embedded_preview(raw);
  return {TiffField::longs(tag::subfile_type, {1}),
          TiffField::longs(tag::jpeg_offset, {tiff.add_data(jpeg)}),
          TiffField::longs(tag::jpeg_length, {static_cast<std::uint32_t>(jpeg.size())})};
}

Fields sensor_kind() {
  return {TiffField::longs(tag::subfile_type, {0}), TiffField::shorts(tag::photometric, {32803})};
}

std::uint32_t add_sensor(TiffBuilder& tiff, Size size, ByteView data, const Fields& more = {}) {
  return tiff.add_directory(strip_fields(tiff, size, data) + sensor_kind() + more);
}

Bytes dng_file(const RawFile& raw) {
  // Makes linear sRGB the camera's own colour space, in ten-thousandths: 32406 is 3.2406. With the
  // neutral of 1, 1, 1 below, the channels need no white balance.
  const std::vector<Rational> xyz_to_srgb{{32406, 10000}, {-15372, 10000}, {-4986, 10000},
                                          {-9689, 10000}, {18758, 10000},  {415, 10000},
                                          {557, 10000},   {-2040, 10000},  {10570, 10000}};
  TiffBuilder tiff;
  const Fields preview = preview_as_strip(tiff, raw);
  // The white level is the largest sample that bayer_samples() can give. Compression is left out,
  // because lossless_tiles() adds its own and the plain strip gets it below.
  const Fields mosaic{
      TiffField::shorts(tag::bits_per_sample, {16}), TiffField::shorts(tag::samples_per_pixel, {1}),
      TiffField::shorts(tag::cfa_size, {2, 2}), TiffField::bytes(tag::cfa_pattern, "\0\1\1\2"sv),
      TiffField::longs(tag::white_level, {255 * 255})};
  const std::uint32_t sensor =
      raw.tile_edge == 0 ? add_sensor(tiff, raw.size, bayer_mosaic(raw),
                                      mosaic + Fields{TiffField::shorts(tag::compression, {1})})
                         : tiff.add_directory(lossless_tiles(tiff, raw) + mosaic + sensor_kind());
  const Fields negative{
      TiffField::longs(tag::sub_directories, {sensor}),
      TiffField::bytes(tag::dng_version, "\1\4\0\0"sv),
      TiffField::text(tag::unique_model, "Vorlen Test"),
      TiffField::rationals(tag::colour_matrix, xyz_to_srgb, Type::signed_rational),
      TiffField::rationals(tag::as_shot_neutral, {{1, 1}, {1, 1}, {1, 1}}),
      TiffField::shorts(tag::illuminant, {21})};
  return finish_with_exif(tiff, preview + negative, raw.exif, raw.size);
}

Bytes nef_file(const RawFile& raw) {
  TiffBuilder tiff("MM\0*"sv);
  // Without a preview this directory has no fields, and the list below still names both.
  const std::uint32_t preview = tiff.add_directory(preview_as_interchange(tiff, raw));
  const std::uint32_t sensor = add_sensor(tiff, raw.size, filler(raw));
  return finish_with_exif(tiff, {TiffField::longs(tag::sub_directories, {preview, sensor})},
                          raw.exif, raw.size);
}

using PreviewFields = Fields (*)(TiffBuilder&, const RawFile&);

// CR2, ARW and ORF share this layout: the preview's fields are in the first directory and the
// sensor hangs below it. The header in `tiff` and the way of storing the preview are what differ.
Bytes preview_first_file(TiffBuilder tiff, PreviewFields preview_fields, const RawFile& raw) {
  Fields fields = preview_fields(tiff, raw);
  const std::uint32_t sensor = add_sensor(tiff, raw.size, filler(raw));
  fields.push_back(TiffField::longs(tag::sub_directories, {sensor}));
  return finish_with_exif(tiff, fields, raw.exif, raw.size);
}

Bytes rw2_file(const RawFile& raw) {
  TiffBuilder tiff("IIU\0"sv);
  const Fields fields{
      TiffField::shorts(tag::panasonic_width, {raw.size.width}),
      TiffField::shorts(tag::panasonic_height, {raw.size.height}),
      TiffField::bytes(tag::panasonic_jpeg, embedded_preview(raw, raw.exif), Type::undefined)};
  // The filler follows the finished structure, and no field points to it.
  return joined({finish_with_exif(tiff, fields, raw.exif, raw.size), filler(raw)});
}

Bytes raf_file(const RawFile& raw) {
  constexpr std::size_t header_size = 148;
  const Bytes jpeg = embedded_preview(raw, raw.exif);
  const Size size = raw.size;
  const Bytes records = joined({big_endian<std::uint32_t>({2}),
                                big_endian<std::uint16_t>({0x100, 4, size.height, size.width}),
                                big_endian<std::uint16_t>({0x111, 4, size.height, size.width})});
  const Bytes sensor = filler(raw);
  // With a preview of 1000 bytes, the records start at 1148 and, being 20 bytes long, end at 1168,
  // where the sensor data begins.
  const std::size_t records_at = header_size + jpeg.size();

  Bytes header = joined({preview::raf::signature, "0201FF000000", raw.exif.model});
  // Pads with zeros, or cuts a long model name, because the table of offsets and lengths has to
  // start at byte 84.
  header.resize(84);
  append(header, big_endian<std::uint32_t>({header_size, jpeg.size(), records_at, records.size(),
                                            records_at + records.size(), sensor.size()}));
  header.resize(header_size);
  return joined({header, jpeg, records, sensor});
}

Bytes cr3_file(const RawFile& raw) {
  constexpr auto preview_identifier =
      "\xEA\xF4\x2B\x5E\x1C\x98\x4B\x88\xB9\xFB\xB7\xDC\x40\x6E\x4D\x16"sv;
  const Fields size{TiffField::longs(tag::width, {raw.size.width}),
                    TiffField::longs(tag::height, {raw.size.height})};
  const Bytes thumbnail = raw.preview ? jpeg_file({.size = {24, 16}}) : Bytes();
  const Bytes metadata =
      box("uuid", {preview::bmff::canon_metadata_identifier,
                   box("CMT1", {lone_directory(size + camera_fields(raw.exif))}),
                   box("CMT2", {lone_directory(exposure_fields(raw.exif, raw.size))}),
                   box("THMB", {Bytes(16), thumbnail})});
  // Bytes(16) in round brackets is sixteen zeros; braces would make one byte of value 16. The JPEG
  // starts right after them.
  const Bytes preview = box("PRVW", {Bytes(16), embedded_preview(raw)});
  return joined({box("ftyp", {"crx \0\0\0\1crx isom"sv}), box("moov", {metadata}),
                 box("uuid", {preview_identifier, Bytes(8), preview}), box("mdat", {filler(raw)})});
}

}  // namespace

Bytes with_stray_bytes(Bytes jpeg) {
  // The JPEG must contain a quantisation table. The two bytes land in front of its marker, between
  // segments, so the stated lengths stay right.
  const std::size_t tables = ByteView(jpeg).text().find("\xFF\xDB");
  const Bytes stray{0x12, 0x34};
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(tables), stray.begin(), stray.end());
  return jpeg;
}

Bytes jpeg_file(const JpegFile& raw) {
  const Bytes plain =
      must(preview::encode_jpeg(picture(raw.size, raw.seed, raw.grain), raw.quality));
  TiffBuilder tiff;
  const Bytes exif = joined({"Exif\0\0"sv, finish_with_exif(tiff, {}, raw.exif, raw.size)});
  const std::string comment = fmt::format("{:010}", raw.seed);
  // after(2) drops the encoder's own start marker, as one is written here before the EXIF. Each
  // length includes its own two bytes and has 16 bits, so the EXIF may take up to 65533. The seed
  // in the comment keeps files with different seeds different even if their pictures agree.
  return joined({big_endian<std::uint16_t>({0xFFD8, 0xFFE1, exif.size() + 2}), exif,
                 big_endian<std::uint16_t>({0xFFFE, comment.size() + 2}), comment,
                 ByteView(plain).after(2)});
}

Bytes raw_file(RawFormat format, const RawFile& raw) {
  switch (format) {
    case RawFormat::dng: return dng_file(raw);
    case RawFormat::nef: return nef_file(raw);
    case RawFormat::cr2:
      return preview_first_file(TiffBuilder("II*\0"sv, "CR\2\0\0\0\0\0"sv), preview_as_strip, raw);
    case RawFormat::arw: return preview_first_file(TiffBuilder(), preview_as_interchange, raw);
    case RawFormat::orf:
      return preview_first_file(TiffBuilder("IIRO"), preview_as_interchange, raw);
    case RawFormat::rw2: return rw2_file(raw);
    case RawFormat::raf: return raf_file(raw);
    case RawFormat::cr3: return cr3_file(raw);
  }
  std::unreachable();
}

Bytes box(std::string_view type, std::initializer_list<ByteView> contents) {
  const Bytes body = joined(contents);
  // The size takes in the eight bytes of size and type, so a body of 12 gives 20. The type has to
  // be four characters.
  return joined({big_endian<std::uint32_t>({body.size() + 8}), type, body});
}

}  // namespace vorlen::testing
