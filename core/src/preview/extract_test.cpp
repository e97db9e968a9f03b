/*
 * Runs the extraction on generated JPEG and RAW files and, where they are installed, on real
 * photos. The generated pictures have a different colour in each quadrant, so one comparison shows
 * whether a preview was turned correctly. Other checks tell which way a preview was made: its
 * source, its size, the upgrade mark and the number of bytes read. Two tests change the file
 * itself, one between two reads and one by stretching it past the size limit.
 */
#include "preview/extract.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fstream>

#include "files/interceptor.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/real_photos.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;
using files::PinnedSource;

// The quadrants after the quarter turn clockwise that orientation 6 asks for. All four colours
// differ, so a turn left out or made twice gives another order.
constexpr std::string_view turned_right = "blue red white green";

PinnedSource pin(const Path& path) {
  const files::Dir folder = must(files::Dir::open(path.parent_path()));
  return must(PinnedSource::pin(folder, path.filename().native()));
}

PinnedSource original(ByteView contents) {
  // The TempDir lasts until the end of this statement, so later reads go through the pin alone.
  // Tests that change a file by its path keep a TempDir of their own.
  return pin(TempDir().write("original", contents));
}

Preview quick(const PinnedSource& file) {
  return must(extract_preview(file, full_long_edge, {}));
}

// Averages over the single values in `pixels`, not over whole pixels. Both pictures must have the
// same size, because the index runs over `a` and is used for `b` as well.
double mean_difference(const RgbImage& a, const RgbImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels().size(); ++i)
    sum += std::abs(a.pixels()[i] - b.pixels()[i]);
  return sum / static_cast<double>(a.pixels().size());
}

TEST(Extract, AJpegGivesAnUprightPreviewAndThumb) {
  const Preview preview =
      quick(original(jpeg_file({.size = {1500, 1000}, .exif = {.orientation = 6}})));
  EXPECT_EQ(preview.source, PreviewSource::source_jpeg);
  EXPECT_FALSE(preview.needs_upgrade);
  // The turn makes 1500 by 1000 into 1000 by 1500, and a long edge of 2048 gives 1000 * 2048 /
  // 1500 = 1365. The thumb's short edge is 1365 * 256 / 2048 = 170.6, rounded to 171.
  EXPECT_EQ(decoded(preview.jpeg).size(), (Size{1365, 2048}));
  EXPECT_EQ(decoded(must(preview.thumb)).size(), (Size{171, 256}));
  EXPECT_EQ(quadrants(decoded(preview.jpeg)), turned_right);
  EXPECT_EQ(quadrants(decoded(*preview.thumb)), turned_right);

  // At 200 pixels the long edge is below the 256 of a thumb, so none is made, and the picture is
  // not enlarged either.
  const Preview small = quick(original(jpeg_file({.size = {200, 100}})));
  EXPECT_EQ(small.size, (Size{200, 100}));
  EXPECT_FALSE(small.thumb);
}

TEST(Extract, EveryRawContainerGivesItsEmbeddedJpegUprightAndUnread) {
  using enum RawFormat;
  for (const RawFormat format : {dng, nef, cr2, arw, orf, rw2, raf, cr3}) {
    SCOPED_TRACE(static_cast<int>(format));
    const PinnedSource file =
        original(raw_file(format, {.size = {1500, 1000}, .exif = {.orientation = 6}}));
    const Preview preview = quick(file);
    EXPECT_EQ(preview.source, PreviewSource::embedded_jpeg);
    EXPECT_TRUE(preview.needs_upgrade);
    EXPECT_EQ(quadrants(decoded(preview.jpeg)), turned_right);
    // The source alone would not show that the cheapest way was taken: a thumbnail found after
    // reading the whole file is reported as embedded_jpeg too. The byte count tells them apart.
    EXPECT_LT(file.bytes_read(), 300'000U);
  }
  // The upgrade mark is left off only from a long edge of 2048 on, so this also shows that a
  // picture of 1616 by 1080 is brought up to that size.
  EXPECT_FALSE(quick(original(raw_file(nef, {.preview = Size{1616, 1080}}))).needs_upgrade);
}

TEST(Extract, SensorDataIsDevelopedAtHalfSizeFirstAndTurnedOnce) {
  const PinnedSource file =
      original(raw_file(RawFormat::dng, {.preview = std::nullopt, .exif = {.orientation = 6}}));
  const Preview half = quick(file);
  const Preview full = must(extract_full_preview(file, {}));

  EXPECT_EQ(half.source, PreviewSource::lib_raw);
  // Exactly half of the full 256 by 384, and upright. If both the decoder and orient_rgb turned
  // the picture, it would lie on its side again, with its width and height swapped.
  EXPECT_EQ(half.size, (Size{128, 192}));
  EXPECT_EQ(full.size, (Size{256, 384}));
  EXPECT_TRUE(half.needs_upgrade);
  EXPECT_FALSE(full.needs_upgrade);
  EXPECT_EQ(quadrants(decoded(half.jpeg)), turned_right);
  EXPECT_EQ(quadrants(decoded(full.jpeg)), turned_right);
}

TEST(Extract, AJpegThatBecomesARawBetweenReadsIsJudgedByTheBytesRead) {
  const TempDir temp;
  const auto changing_into = [&](const RawFile& raw) {
    const Path path = temp.write("a.jpg", jpeg_file({.size = {1500, 1000}}));
    int reads = 0;
    const files::Interceptor overwrite([&](const files::DiskCall& call) -> IoResult<void> {
      // The first read fetches the head, which still is a JPEG. The file is overwritten at the
      // second, the whole read, and only once, since the count goes on. Truncating rewrites the
      // same file in place, so the pin still refers to it.
      if (call.op == files::DiskOp::read && ++reads == 2) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << ByteView(raw_file(RawFormat::dng, raw)).text();
      }
      return {};
    });
    return quick(pin(path));
  };
  // The picture that the camera put in counts only if it is large enough to stand for the photo.
  const Preview small = changing_into({.exif = {.orientation = 6}});
  EXPECT_EQ(small.source, PreviewSource::lib_raw);
  EXPECT_EQ(small.size, (Size{128, 192}));
  // 1616 is just enough to count. Brought to 2048, the height becomes 1080 * 2048 / 1616 = 1368.7,
  // rounded to 1369.
  const Preview large = changing_into({.preview = Size{1616, 1080}});
  EXPECT_EQ(large.source, PreviewSource::embedded_jpeg);
  EXPECT_EQ(large.size, (Size{2048, 1369}));
}

TEST(Extract, AnOversizedRawIsNeverReadWhole) {
  const TempDir temp;
  const auto oversized = [&](const RawFile& raw) {
    const Path path = temp.write("huge.nef", raw_file(RawFormat::nef, raw));
    // 600 << 20 is 629145600 bytes, the number in the diagnostic below. Only the length grows; the
    // structure at the start stays as it was, so the embedded JPEG can still be located.
    std::filesystem::resize_file(path, 600 << 20);
    return extract_preview(pin(path), full_long_edge, {});
  };
  // The same embedded picture in a file of normal size would ask for an upgrade, as the test of
  // all containers shows for this format.
  EXPECT_FALSE(must(oversized({})).needs_upgrade);
  EXPECT_EQ(must_fail(oversized({.preview = std::nullopt})).diagnostic,
            "source_too_large(629145600)");
}

TEST(RealPhotos, TheEightOrientationsComeOutAlike) {
  SKIP_WITHOUT_REAL_PHOTOS();
  const auto thumb = [](int number) {
    const Path path = real_photos() / fmt::format("orientation/Landscape_{}.jpg", number);
    return decoded(must(quick(pin(path)).thumb));
  };
  const RgbImage first = thumb(1);
  for (int number = 2; number <= 8; ++number) {
    const RgbImage other = thumb(number);
    // Must stop the test on a mismatch, since mean_difference indexes both pictures by the length
    // of the first. A small difference is allowed because each file was compressed separately.
    ASSERT_EQ(other.size(), first.size()) << number;
    EXPECT_LT(mean_difference(first, other), 4) << number;
  }
}

TEST(RealPhotos, DamagedSensorDataIsAnErrorAndNotABlankPicture) {
  SKIP_WITHOUT_REAL_PHOTOS();
  for (const char* name : {"raw/CanonRaw.cr3", "raw/DNG.dng", "raw/Nikon.nef"}) {
    // The full preview is asked for because it never falls back on an embedded JPEG, which could
    // hide the damage.
    EXPECT_EQ(must_fail(extract_full_preview(pin(real_photos() / name), {})).diagnostic,
              "libraw_unpack(-100008)");
  }
}

TEST(RealPhotos, EachGivesAPreviewOrAClearError) {
  SKIP_WITHOUT_REAL_PHOTOS();
  for (const std::string folder : {"cameras", "raw", "damaged"}) {
    for (const Path& path : std::filesystem::directory_iterator(real_photos() / folder)) {
      SCOPED_TRACE(path);
      const PreviewResult<Preview> preview = extract_preview(pin(path), full_long_edge, {});
      if (preview) {
        EXPECT_EQ(decoded(preview->jpeg).size(), preview->size);
      } else {
        // A failure is accepted only if it is permanent, and for the files in "cameras" not at
        // all: the second check fails whenever one of them gets here.
        EXPECT_TRUE(preview.error().is_permanent()) << preview.error().message;
        EXPECT_NE(folder, "cameras") << preview.error().message;
      }
    }
  }
}

}  // namespace
}  // namespace vorlen::preview
