/*
 * Checks the reading of metadata and the naming of gear. Built files cover each format, odd values
 * and a failing disk, where the expected facts are known exactly. Real photos cover the makers'
 * own tags, and those tests are skipped where the collection is not there. The helpers turn a
 * FileMeta into plain values, so that a mismatch prints in a readable form.
 */
#include "import/exif/metadata.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/civil_time.h"
#include "base/text.h"
#include "files/interceptor.h"
#include "import/exif/normalize.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/real_photos.h"
#include "testing/temp_dir.h"

namespace vorlen::import {
namespace {

using testing::must;
using testing::RawFormat;
using testing::TiffField;

// A missing time becomes an empty string, so it can be compared with an empty column of the table
// as well.
std::string taken(const FileMeta& meta) {
  return meta.capture_time ? format_time("%Y:%m:%d %H:%M:%S", *meta.capture_time) : "";
}

FileMeta read_real(const Path& file) {
  return must(read_metadata(must(files::open_path(testing::real_photos() / file))));
}

TEST(Metadata, ReadsEveryFormatWithTheSizeOfTheSensorAndNotOfItsPreview) {
  const testing::Exif exif{.taken = "2024:06:01 10:00:05",
                           .utc_offset = "+02:00",
                           .make = "Maker",
                           .model = "One",
                           .lens_model = "50mm",
                           .iso = 400,
                           .exposure = {1, 250},
                           .aperture = {28, 10}};
  for (const RawFormat format : {RawFormat::dng, RawFormat::nef, RawFormat::cr2, RawFormat::arw,
                                 RawFormat::orf, RawFormat::rw2, RawFormat::raf, RawFormat::cr3}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The size asked for here has to come back even where the format also holds a preview of
    // another size.
    const FileMeta meta = read_metadata(raw_file(format, {.size = {384, 256}, .exif = exif}));
    EXPECT_EQ(taken(meta), "2024:06:01 10:00:05");
    EXPECT_EQ(meta.model, "One");
    EXPECT_EQ(meta.lens_model, "50mm");
    EXPECT_EQ(std::pair(meta.width, meta.height), std::pair(384U, 256U));
    EXPECT_EQ(meta.iso, 400U);
    // 28 / 10 rounds to the same double as the literal 2.8, so an exact comparison holds.
    EXPECT_EQ(meta.aperture, 2.8);
    EXPECT_EQ(meta.shutter_text(), "1/250");
  }
}

TEST(Metadata, AJpegWithoutExifHasASizeAndNoTime) {
  const FileMeta meta = read_metadata(testing::jpeg_file({.size = {96, 64}}));
  // With no EXIF directory, the size can come only from the JPEG data itself.
  EXPECT_EQ(std::pair(meta.width, meta.height), std::pair(96U, 64U));
  EXPECT_EQ(meta.capture_time, std::nullopt);
}

TEST(Metadata, SkipsAnUnsetClockRepairsTextsAndSurvivesALoop) {
  testing::TiffBuilder tiff;
  // The year 0 makes read_time give nothing for the original time. The digitized time must then
  // win over the plain one of 2021 in the main directory.
  const std::uint32_t exif = tiff.add_directory({TiffField::text(36867, "0000:00:00 00:00:00"),
                                                 TiffField::text(36868, "2020:02:03 04:05:06")});
  const Bytes file = tiff.finish(tiff.add_directory(
      {TiffField::text(271, " Caf\xE9\t "), TiffField::text(306, "2021:01:01 00:00:00"),
       TiffField::longs(34665, {exif})},
      exif));
  Bytes looped = file;
  // Past the two-byte count and two entries of 12 bytes lies the offset of the next directory. Its
  // low byte is set to this directory's own offset, so the directory follows itself and a reader
  // that walks the chain without a limit would hang.
  looped[exif + 2 + 2 * 12] = static_cast<std::uint8_t>(exif);

  const FileMeta meta = read_metadata(looped);
  EXPECT_EQ(taken(meta), "2020:02:03 04:05:06");
  EXPECT_EQ(meta.make, "Caf\uFFFD");
  EXPECT_FALSE(meta.has_size());
}

TEST(Metadata, OnlyTheDiskCanFail) {
  const testing::TempDir folder;
  const files::File file = must(files::open_path(folder.write("a.jpg", "not a picture")));
  // Contents that cannot be understood are a success without facts, in contrast to the failing
  // read below.
  EXPECT_FALSE(must(read_metadata(file)).has_size());

  // The file is already open at this point, so the error strikes the reads alone.
  const files::Interceptor failing([](const files::DiskCall& call) -> IoResult<void> {
    if (call.op == files::DiskOp::read) return fail(IoError::from_errno(EIO));
    return {};
  });
  EXPECT_FALSE(read_metadata(file).has_value());
}

TEST(Metadata, AgreesWithTheKnownFactsOfRealCameras) {
  SKIP_WITHOUT_REAL_PHOTOS();
  // These state a crop, which is the size of the picture.
  const std::map<std::string_view, std::string_view> cropped{{"raw/DNG.dng", "3456x2304"},
                                                             {"raw/colorchart.dng", "1734x1156"}};
  std::ifstream table(testing::real_photos() / "facts.tsv");
  std::string line;
  int files = 0;
  // The first getline drops the header row, and the one in the condition moves from row to row.
  for (std::getline(table, line); std::getline(table, line); ++files) {
    const std::vector<std::string_view> known = text::split(line, '\t');
    SCOPED_TRACE(known[0]);
    const FileMeta meta = read_real(known[0]);
    EXPECT_EQ(meta.make, known[1]);
    EXPECT_EQ(meta.model, known[2]);
    EXPECT_EQ(taken(meta), known[3]);
    EXPECT_EQ(std::to_string(meta.width) + "x" + std::to_string(meta.height),
              cropped.contains(known[0]) ? std::string(cropped.at(known[0]))
                                         : std::string(known[4]) + "x" + std::string(known[5]));
    // Kodak's maker note has another exposure time than its EXIF, and the table has the note's.
    if (known[10].starts_with("1/") && known[1] != "EASTMAN KODAK COMPANY") {
      EXPECT_EQ(meta.shutter_text(), known[10]);
    }
  }
  // A missing or empty table would skip the loop and pass without having checked anything.
  EXPECT_GT(files, 40);
}

TEST(Metadata, MakerNotesFillTheLensAndTheIso) {
  SKIP_WITHOUT_REAL_PHOTOS();
  EXPECT_EQ(read_real("raw/D70s-1.nef").iso, 200U);
  EXPECT_EQ(read_real("raw/Nikon.nef").lens_model, "18-70mm f/3.5-4.5");
  // There is no aperture here because the range from Canon's settings holds only focal lengths.
  EXPECT_EQ(read_real("raw/CanonRaw.cr2").lens_model, "18-55mm");
  // 141 is what canon_iso gives for gains that add up to 176: 2^5.5 * 100 / 32 is 141.4, rounded
  // by fill_iso.
  EXPECT_EQ(read_real("cameras/Canon PowerShot S400.jpg").iso, 141U);
}

TEST(Normalize, NamesGearAsPeopleDo) {
  // The rows cover a brand repeated in the model, a double space, a brand named only in the model,
  // a make that merely begins with the letters of a known brand, and a missing make.
  const std::pair<GearName, GearName> cameras[] = {
      {{"NIKON CORPORATION", "NIKON D70"}, {"Nikon", "D70"}},
      {{"EASTMAN KODAK COMPANY", "KODAK  DX4900"}, {"Kodak", "DX4900"}},
      {{"RICOH IMAGING COMPANY, LTD.", "PENTAX K-1"}, {"Pentax", "K-1"}},
      {{"Sonya Optics", "Sonya Optics"}, {"Sonya Optics", "Sonya Optics"}},
      {{std::nullopt, "X1"}, {std::nullopt, "X1"}},
  };
  for (const auto& [written, named] : cameras) EXPECT_EQ(normalize_camera(written), named);
  // A placeholder takes the make with it, so the whole name is empty.
  EXPECT_EQ(normalize_lens({"SONY", "----"}), GearName());
  EXPECT_EQ(normalize_lens({std::nullopt, "0.0 mm f/0.0"}), GearName());
}

}  // namespace
}  // namespace vorlen::import
