/*
 * Checks orientation and resizing on small grey images whose expected pixels can be worked out by
 * hand, and on a test picture that is compared by its quadrants.
 */
#include <gtest/gtest.h>

#include "preview/pixels/orient.h"
#include "preview/pixels/resize.h"
#include "testing/must.h"
#include "testing/picture.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;

// A grey pixel for each byte of `levels`.
RgbImage grey(Size size, ByteView levels) {
  Bytes pixels;
  for (const std::uint8_t level : levels) pixels.insert(pixels.end(), RgbImage::channels, level);
  return must(RgbImage::from_pixels(size, pixels));
}

// The letters stand for the pixels of a stored image with rows abc and def. Number 6 gives daebfc
// in a 2 by 3 image, rows da, eb and fc, which is a quarter turn to the right.
TEST(Orient, MovesEveryPixelToItsPlace) {
  const char* upright[] = {"abcdef", "cbafed", "fedcba", "defabc",
                           "adbecf", "daebfc", "fcebda", "cfbead"};
  for (std::uint32_t number = 1; number <= 8; ++number) {
    const Size size = number <= 4 ? Size{3, 2} : Size{2, 3};
    EXPECT_EQ(must(orient_rgb(grey({3, 2}, "abcdef"), orientation_from(number))),
              grey(size, upright[number - 1]))
        << number;
  }
}

TEST(Resize, MeetsTheLongEdgeAndNeverEnlarges) {
  const std::pair<Size, Size> cases[] = {{{400, 300}, {256, 192}},
                                         {{333, 1000}, {85, 256}},
                                         {{257, 257}, {256, 256}},
                                         {{200, 100}, {200, 100}}};
  for (const auto& [from, to] : cases) {
    const RgbImage resized = must(resize_long_edge(picture(from), 256));
    EXPECT_EQ(resized.size(), to);
    EXPECT_EQ(quadrants(resized), upright_quadrants);
  }
  // The short edge would round to 0 here, as 1 * 256 / 5000 is about 0.05, and is held at 1.
  EXPECT_EQ(must(resize_long_edge(picture({5000, 1}), 256)).size(), (Size{256, 1}));
  EXPECT_EQ(must(resize_long_edge(picture({2, 5000}), 256)).size(), (Size{1, 256}));
}

TEST(Resize, AveragesDetailThatIsTooFineInsteadOfPickingFromIt) {
  // Even columns are 200 and odd ones 0, so the mean is 100. Taking every third pixel instead
  // would alternate between 200 and 0.
  Bytes stripes(900 * 12);
  for (std::size_t i = 0; i < stripes.size(); i += 2) stripes[i] = 200;
  const RgbImage resized = must(resize_long_edge(grey({900, 12}, stripes), 300));
  for (const std::uint8_t level : resized.row(2).subspan(30, 800)) ASSERT_NEAR(level, 100, 4);
}

TEST(BoxHalf, TakesTheMeanOfThePixelsThatThereAre) {
  // The first mean is (0 + 1 + 2 + 4) / 4 = 1 after truncation, and the right edge counts twice:
  // (10 + 10 + 21 + 21) / 4 = 15.
  const Bytes levels{0, 1, 10, 2, 4, 21, 7, 8, 99};
  EXPECT_EQ(must(box_half(grey({3, 3}, levels))), grey({2, 2}, Bytes{1, 15, 7, 99}));
}

}  // namespace
}  // namespace vorlen::preview
