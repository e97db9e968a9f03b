#pragma once

#include <optional>
#include <string>

#include "preview/size.h"
#include "testing/tiff_builder.h"

// Photo files as cameras write them. Each shows `picture`, stored as it is whatever orientation the
// file states, and files of different seeds differ.
//
//   folder.write("DSC_0001.JPG", jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}}));
//   folder.write("DSC_0001.NEF", raw_file(RawFormat::nef, {.seed = 1}));
namespace vorlen::testing {

// An empty text and a zero are left out of the file.
struct Exif {
  std::string taken;       // "2024:06:01 10:00:00"
  std::string subseconds;  // "25"
  std::string utc_offset;  // "+02:00"
  std::string make;
  std::string model;
  std::string lens_make;
  std::string lens_model;
  std::uint16_t orientation = 0;
  std::uint16_t iso = 0;
  Rational exposure;
  Rational aperture;
  Rational focal_length;
};

struct JpegFile {
  preview::Size size{96, 64};
  Exif exif;
  std::uint32_t seed = 0;
  int grain = 0;
  int quality = 90;
};

struct RawFile {
  preview::Size size{384, 256};                                  // Of the sensor.
  std::optional<preview::Size> preview = preview::Size{96, 64};  // Of the embedded JPEG.
  Exif exif;
  std::uint32_t seed = 0;
  int grain = 0;
  // A DNG's sensor data in square tiles of lossless JPEG, as phones write it; 0 keeps it plain.
  std::uint32_t tile_edge = 0;
};

// A DNG holds real Bayer data that LibRaw develops. The others are the maker's container around
// filler of a byte for each pixel.
enum class RawFormat { dng, nef, cr2, arw, orf, rw2, raf, cr3 };

Bytes jpeg_file(const JpegFile& jpeg = {});
// The same file with two stray bytes before its quantisation tables, as some cameras and editors
// leave them: decoders warn of them and read on.
Bytes with_stray_bytes(Bytes jpeg);
Bytes raw_file(RawFormat format, const RawFile& raw = {});

// A box of the ISO base media format.
Bytes box(std::string_view type, std::initializer_list<ByteView> contents);

}  // namespace vorlen::testing
