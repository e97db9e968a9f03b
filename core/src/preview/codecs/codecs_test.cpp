/*
 * Exercises the JPEG and RAW codecs on files generated in memory, with no samples on disk. Most
 * pictures have four coloured quadrants, so one short string of colour names shows whether a
 * decode kept its orientation, its channels and its lower rows. Damaged input is made by cutting
 * or patching a good file, and the tests then look at the kind or the text of the error. The pixel
 * buffer's own size rules are checked last.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "base/scope_exit.h"
#include "preview/codecs/jpeg.h"
#include "preview/codecs/raw.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/picture.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;
using Kind = RawFfiError::Kind;

// The scales go in eighths. For a long edge of 600, a target of 205 passes over 2/8, which gives
// 150, and takes 3/8, which gives 225. A target of 800 needs 11/8, as 10/8 gives only 750. Double
// is 1200, one short of 1201, so that case falls back to the stored size.
TEST(Jpeg, DecodesAtTheSmallestScaleThatReachesTheTarget) {
  const Bytes file = jpeg_file({.size = {600, 400}});
  const std::pair<std::uint32_t, Size> cases[] = {
      {25, {75, 50}}, {205, {225, 150}}, {600, {600, 400}}, {800, {825, 550}}, {1201, {600, 400}}};
  for (const auto& [target, size] : cases) {
    const RgbImage image = must(decode_jpeg_scaled_limited(file, target));
    EXPECT_EQ(image.size(), size) << target;
    EXPECT_EQ(quadrants(image), upright_quadrants);
  }
}

TEST(Jpeg, RefusesACutFileAndAHugeDeclaredSize) {
  Bytes file = jpeg_file({.grain = 20});
  const ByteView cut = ByteView(file).first(file.size() - 500);
  EXPECT_EQ(must_fail(decode_jpeg_scaled_limited(cut, full_size)).kind, Kind::turbo_jpeg);
  EXPECT_EQ(must_fail(jpeg_dimensions({})).kind, Kind::turbo_jpeg);

  // FF C0 opens the baseline frame header. Two bytes of marker, two of length and one of precision
  // come before the height and the width, hence the offset of 5. 4E 20 is 20000, and 20000 x 20000
  // is 400 million pixels, twice the ceiling. The picture data is untouched, so the refusal rests
  // on the declared size alone, even for a target of 256.
  const std::size_t frame = ByteView(file).text().find("\xFF\xC0");
  std::ranges::copy(ByteView("\x4E\x20\x4E\x20"), &file[frame + 5]);
  EXPECT_EQ(must_fail(decode_jpeg_scaled_limited(file, 256)).message,
            "20000x20000 exceeds the 200000000-pixel decode ceiling");
}

TEST(Jpeg, DecodesWhatCanBeReadOfAFileWhoseDataEndsEarly) {
  const Bytes file = jpeg_file({.size = {600, 400}, .grain = 20});
  const TolerantJpeg whole = must(decode_jpeg_scaled_tolerant(file, full_size));
  EXPECT_FALSE(whole.warning);

  const ByteView cut = ByteView(file).first(file.size() - 500);
  const TolerantJpeg read = must(decode_jpeg_scaled_tolerant(cut, full_size));
  ASSERT_TRUE(read.warning);
  EXPECT_EQ(read.image.size(), (Size{600, 400}));
  // Rows are stored from the top, so the missing end of the file can only spoil the lower part.
  // The first nine characters name just the two upper quadrants.
  EXPECT_EQ(quadrants(read.image).substr(0, 9), "red green");
  // The decode went on to the last row rather than stop at the damage and leave the rest black.
  const auto last_row = read.image.row(read.image.size().height - 1);
  EXPECT_TRUE(std::ranges::any_of(last_row, [](std::uint8_t value) { return value != 0; }));
  EXPECT_EQ(must_fail(decode_jpeg_scaled_limited(cut, full_size)).kind, Kind::turbo_jpeg);
}

TEST(Jpeg, ReadsAFileWithStrayBytesBeforeAMarkerWhole) {
  // The header read and the decode both meet the stray bytes, and each has to treat the decoder's
  // warning as something to go on from.
  const Bytes file = with_stray_bytes(jpeg_file({.size = {600, 400}}));
  EXPECT_EQ(must(jpeg_dimensions(file)), (Size{600, 400}));
  EXPECT_EQ(quadrants(must(decode_jpeg_scaled_tolerant(file, full_size)).image), upright_quadrants);
}

// The picture's colours as a printer's file stores them, inverted, with all the black ink laid over
// its lower half. TurboJPEG writes such a file as YCCK, which it decodes to CMYK alone.
Bytes ink_jpeg(const RgbImage& image) {
  const Size size = image.size();
  Bytes inks;
  for (std::size_t y = 0; y < size.height; ++y) {
    const auto row = image.row(y);
    for (std::size_t x = 0; x < size.width; ++x) {
      append(inks, ByteView(row.subspan(x * RgbImage::channels, RgbImage::channels)));
      // 255 means no black ink and 0 means full black, so the upper half keeps its colours and the
      // lower half must decode to black whatever its other inks say.
      inks.push_back(y < size.height / 2 ? 255 : 0);
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* encoded = nullptr;
  unsigned long length = 0;
  // TurboJPEG allocates the output, so `tjFree` must release it. The returned copy is made before
  // this runs.
  const ScopeExit free([&] {
    tjFree(encoded);
    tjDestroy(handle);
  });
  EXPECT_EQ(tjCompress2(handle, inks.data(), static_cast<int>(size.width), 0,
                        static_cast<int>(size.height), TJPF_CMYK, &encoded, &length, TJSAMP_444, 90,
                        TJFLAG_ACCURATEDCT),
            0);
  return ByteView(encoded, length).to_bytes();
}

TEST(Jpeg, DecodesAPrintersFileToRgbAtEachScale) {
  const Bytes file = ink_jpeg(picture({600, 400}));
  for (const auto& [target, size] :
       {std::pair{full_size, Size{600, 400}}, std::pair{150u, Size{150, 100}}}) {
    const TolerantJpeg read = must(decode_jpeg_scaled_tolerant(file, target));
    EXPECT_FALSE(read.warning);
    EXPECT_EQ(read.image.size(), size);
    EXPECT_EQ(quadrants(read.image), "red green black black") << target;
  }
  const RgbImage whole = must(decode_jpeg_scaled_limited(file, full_size));
  // Row 100, column 150 is the middle of the upper left quadrant, far from any edge that
  // compression would blur. With no black ink the colour passes through unchanged, and the
  // tolerance of 4 allows for the lossy coding.
  const auto red = whole.row(100).subspan(150 * RgbImage::channels, RgbImage::channels);
  EXPECT_NEAR(red[0], 200, 4);
  EXPECT_NEAR(red[1], 30, 4);
}

TEST(Jpeg, EncodesARegion) {
  // The region starts at row 24, the first of the lower half, and its 31 columns stop one short of
  // the middle at 32. A wrong offset or row step would bring in another quadrant's colour.
  const RgbImage lower_left = decoded(must(encode_jpeg(picture({64, 48}), {0, 24, {31, 24}}, 85)));
  EXPECT_EQ(lower_left.size(), (Size{31, 24}));
  EXPECT_EQ(quadrants(lower_left), "blue blue blue blue");
}

TEST(Raw, DemosaicsADngAtFullAndHalfSize) {
  // With no embedded preview in the file, the picture can only come from the sensor data.
  const Bytes file = raw_file(RawFormat::dng, {.preview = std::nullopt});
  EXPECT_EQ(must(raw_dimensions_from(file)), (Size{384, 256}));
  for (const auto& [scale, size] :
       {std::pair{RawScale::full, Size{384, 256}}, std::pair{RawScale::half, Size{192, 128}}}) {
    const RgbImage image = must(decode_raw_with_flip_from(file, scale, decode_ceiling)).image;
    EXPECT_EQ(image.size(), size);
    EXPECT_EQ(quadrants(image), upright_quadrants);
  }
}

TEST(Raw, GivesItsThumbnailAndRefusesWhatItCannotDevelop) {
  const Bytes file = raw_file(RawFormat::dng);
  EXPECT_EQ(decoded(must(embedded_thumbnail_jpeg_bytes_from(file))).size(), (Size{96, 64}));
  // The sensor's 384 x 256 is 98,304 pixels, well over the limit of 1000 given here.
  EXPECT_EQ(must_fail(decode_raw_with_flip_from(file, RawScale::full, 1000)).diagnostic,
            "too_large(384x256)");
  EXPECT_EQ(must_fail(raw_dimensions_from("twelve bytes")).kind, Kind::libraw_open_buffer);
}

// A phone's DNG holds its sensor data in tiles of lossless JPEG; one cut between two tiles decodes
// without a single error from LibRaw, the missing tiles black.
TEST(Raw, RefusesSensorDataThatLiesBeyondTheEndOfTheFile) {
  const Bytes file = raw_file(RawFormat::dng, {.preview = std::nullopt, .tile_edge = 128});
  const RgbImage whole =
      must(decode_raw_with_flip_from(file, RawScale::full, decode_ceiling)).image;
  EXPECT_EQ(quadrants(whole), upright_quadrants);

  const std::string_view text = ByteView(file).text();
  // FF D8 FF C4 is a JPEG's start followed at once by a Huffman table, which is how each tile
  // begins here. Cutting at such a place leaves the tiles before it whole.
  const std::size_t last_tile = text.rfind("\xFF\xD8\xFF\xC4");
  for (const std::size_t cut : {last_tile, text.find("\xFF\xD8\xFF\xC4", file.size() / 2)}) {
    // The decoder first refuses a file with less than one byte for every 256 pixels, here 384
    // bytes. The cuts must be longer than that, or they would never reach the check of where the
    // file's directories place the data.
    ASSERT_GT(cut * 256, whole.size().pixels()) << "within the bytes that each pixel needs";
    const RawFfiError error = must_fail(
        decode_raw_with_flip_from(ByteView(file).first(cut), RawScale::full, decode_ceiling));
    EXPECT_EQ(error.kind, Kind::libraw_unpack) << cut;
    EXPECT_TRUE(is_unsupported_raw(error));
  }
}

TEST(RgbImage, HoldsExactlyItsPixels) {
  // Two by two pixels of three channels need 12 bytes, so 11 are refused. Further down, 20,000 x
  // 10,001 is only 20,000 pixels over the ceiling of 200 million.
  EXPECT_EQ(must_fail(RgbImage::from_pixels({2, 2}, Bytes(11))).message,
            "invalid image buffer: 2x2 RGB needs 12 bytes, got 11");
  EXPECT_EQ(must_fail(RgbImage::black({0, 5})).kind, Kind::invalid_image);
  EXPECT_EQ(must_fail(RgbImage::black({20'000, 10'001})).kind, Kind::too_large);
}

}  // namespace
}  // namespace vorlen::preview
