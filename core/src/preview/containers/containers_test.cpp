/*
 * Builds small RAW, TIFF, JPEG and box files in memory and checks what the container readers make
 * of them. The tests cover finding and ranking embedded pictures, bounded reading, damaged input,
 * box sizes and orientation. Most go through the public functions, with located_widths standing
 * for the ranked list by giving each picture its own width.
 */
#include <gmock/gmock.h>

#include "preview/containers/bmff.h"
#include "preview/containers/embedded_jpeg.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/orientation.h"
#include "testing/must.h"
#include "testing/photo_files.h"

namespace vorlen::preview {
namespace {

using namespace std::string_view_literals;
using namespace vorlen::testing;
using ::testing::ElementsAre;
using enum RawFormat;

constexpr RawFormat all_formats[] = {dng, nef, cr2, arw, orf, rw2, raf, cr3};

std::vector<std::uint32_t> located_widths(ByteView file) {
  MemorySource source(file);
  std::vector<std::uint32_t> widths;
  for (const Span span : locate(source)) {
    // Each span must also pass read_candidate, so a listed picture that is not whole fails the
    // test here.
    widths.push_back(must(jpeg::frame_size(must(read_candidate(source, span)))).width);
  }
  return widths;
}

std::vector<TiffField> picture_fields(TiffBuilder& tiff, Size size) {
  const Bytes jpeg = jpeg_file({.size = size});
  return {TiffField::longs(tiff::tag::jpeg_offset, {tiff.add_data(jpeg)}),
          TiffField::longs(tiff::tag::jpeg_length, {static_cast<std::uint32_t>(jpeg.size())})};
}

TEST(EmbeddedJpeg, IsFoundInEveryContainerWithoutReadingTheSensorData) {
  for (const RawFormat format : all_formats) {
    SCOPED_TRACE(static_cast<int>(format));
    const Bytes file = raw_file(format, {.size = {900, 600}});
    MemorySource whole(file);
    // The search, the measuring and the final read all draw on these 16 KiB, so a lookup that
    // fetched large stretches of the file would run dry and find nothing.
    BudgetedSource sparing(whole, 16 << 10);
    EXPECT_EQ(jpeg::frame_size(must(embedded_jpeg(sparing))), (Size{96, 64}));
  }
}

// The 32x8 and 20x32 pictures tie at a long edge of 32, so 32 before 20 shows that the chained
// directory is found ahead of the sub-directories. The 8x8 picture ranks fifth and falls to the
// limit of four answers.
TEST(EmbeddedJpeg, RanksBySizeAndThenByOrderFound) {
  TiffBuilder tiff;
  const std::uint32_t large = tiff.add_directory(picture_fields(tiff, {64, 8}));
  const std::uint32_t sub = tiff.add_directory(picture_fields(tiff, {20, 32}));
  const std::uint32_t tiny = tiff.add_directory(picture_fields(tiff, {8, 8}));
  const std::uint32_t next = tiff.add_directory(picture_fields(tiff, {32, 8}));
  std::vector<TiffField> first = picture_fields(tiff, {16, 8});
  first.push_back(TiffField::longs(tiff::tag::sub_directories, {large, sub, tiny}));

  EXPECT_THAT(located_widths(tiff.finish(tiff.add_directory(first, next))),
              ElementsAre(64, 32, 20, 16));
  EXPECT_THAT(located_widths(raw_file(cr3)), ElementsAre(96, 24));
}

// Nothing after the directory walk removes duplicates, so a second visit would show up as a second
// 16.
TEST(EmbeddedJpeg, ReadsALoopingDirectoryOnce) {
  constexpr std::uint32_t itself = 8;
  TiffBuilder tiff;
  const Bytes file = tiff.finish(tiff.add_directory(picture_fields(tiff, {16, 8}), itself));
  EXPECT_THAT(located_widths(file), ElementsAre(16));
}

// The five-byte body leaves nothing after the identifier is skipped, and the walk must still reach
// the next box. There the JPEG begins 16 bytes into the body, within the stretch that is scanned.
TEST(EmbeddedJpeg, SkipsAUuidBoxShorterThanItsIdentifier) {
  Bytes file = box("ftyp", {"crx "});
  append(file, box("uuid", {"short"}));
  append(file, box("PRVW", {Bytes(16), jpeg_file()}));
  EXPECT_THAT(located_widths(file), ElementsAre(96));
}

TEST(EmbeddedJpeg, StaysWithinAFileWhicheverByteIsDamaged) {
  for (const RawFormat format : {nef, raf, cr3}) {
    Bytes file = raw_file(format, {.size = {8, 8}});
    for (std::size_t i = 0; i < 400; ++i) {
      // Only one byte is wrong at a time, because the good one is put back at the end of each
      // round. The files must be at least 400 bytes long for this index.
      const std::uint8_t good = std::exchange(file[i], i % 2 == 0 ? 0xFF : 0x01);
      MemorySource source(file);
      for (const Span span : locate(source)) EXPECT_TRUE(source.holds(span));
      // These files carry no orientation, and damage must not make one appear.
      EXPECT_EQ(raw_container_orientation(file), Orientation::unknown);
      file[i] = good;
    }
  }
}

// The literals need their sv suffix, as a plain C string would end at the first zero byte. The
// first three are read as sizes 9, "to the end" of 10 bytes, and a 64-bit 17. The others are
// refused: 7 is less than the header, while 11 and the largest 64-bit number exceed the input.
TEST(Bmff, ReadsTheThreeFormsOfSizeAndRefusesImpossibleOnes) {
  const auto body_of = [](std::string_view bytes) -> std::optional<Span> {
    MemorySource source(bytes);
    const auto found = bmff::box_header(source, {0, bytes.size()});
    return found ? std::optional(found->body.span()) : std::nullopt;
  };
  EXPECT_EQ(body_of("\0\0\0\x09typexy"sv), (Span{8, 1}));
  EXPECT_EQ(body_of("\0\0\0\0typexy"sv), (Span{8, 2}));
  EXPECT_EQ(body_of("\0\0\0\1type\0\0\0\0\0\0\0\x11xy"sv), (Span{16, 1}));
  EXPECT_EQ(body_of("\0\0\0\7typexy"sv), std::nullopt);
  EXPECT_EQ(body_of("\0\0\0\x0Btypexy"sv), std::nullopt);
  EXPECT_EQ(body_of("\0\0\0\1type\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFxy"sv), std::nullopt);
}

TEST(Orientation, IsReadFromEveryContainer) {
  const Exif exif{.orientation = 8};
  EXPECT_EQ(jpeg_orientation(jpeg_file({.exif = exif})), Orientation::turn_left);
  for (const RawFormat format : all_formats) {
    // A RAF is neither TIFF nor CR3 and keeps its EXIF data in the JPEG, so its container has no
    // answer.
    EXPECT_EQ(raw_container_orientation(raw_file(format, {.exif = exif})),
              format == raf ? Orientation::unknown : Orientation::turn_left);
  }
}

// 9 is out of range, and 6 would be valid but is stored as a 32-bit number where only a 16-bit one
// is accepted.
TEST(Orientation, IgnoresWhatIsNoOrientation) {
  EXPECT_EQ(jpeg_orientation(jpeg_file({.exif = {.orientation = 9}})), Orientation::unknown);
  TiffBuilder tiff;
  const std::uint32_t as_long = tiff.add_directory({TiffField::longs(tiff::tag::orientation, {6})});
  EXPECT_EQ(tiff_orientation(tiff.finish(as_long)), Orientation::unknown);
}

}  // namespace
}  // namespace vorlen::preview
