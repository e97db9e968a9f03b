/*
 * Paints test images whose layout can still be recognised after compression. The quadrants and
 * their noise are filled in first and the seed is stamped last, so its blocks lie on top of both.
 * Reading back takes one pixel from the middle of each quadrant and names its colour, so it needs
 * no exact match.
 */
#include "testing/picture.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/text.h"
#include "preview/codecs/jpeg.h"
#include "testing/must.h"

namespace vorlen::testing {
namespace {

using preview::RgbImage;
using Colour = std::array<int, 3>;

constexpr std::array<Colour, 4> quadrant_colours{
    {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 220}}};

// Grey blocks along the top edge, one for each bit, coarse enough to survive compression.
void stamp(RgbImage& image, std::uint32_t seed) {
  constexpr std::size_t block = 8;
  // Gives 8 rows at a height of 64, 4 at 32 and none below 8.
  const std::size_t rows = std::min<std::size_t>(block, image.size().height / 8);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::span<std::uint8_t> row = image.row(y);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Bit 0 is leftmost; a width of 96 has room for bits 0 to 11.
      const std::size_t bit = i / RgbImage::channels / block;
      if (bit < 32 && (seed >> bit & 1) != 0) row[i] = 128;
    }
  }
}

std::string colour_at(const RgbImage& image, std::size_t x, std::size_t y) {
  const auto pixel = image.row(y).subspan(x * RgbImage::channels, RgbImage::channels);
  const auto [darkest, brightest] = std::ranges::minmax(pixel);
  // Nearly equal channels count as grey: {220, 220, 220} has a spread of 0, {200, 30, 30} one of
  // 170.
  if (brightest - darkest < 60) return brightest > 128 ? "white" : "black";
  if (pixel[0] == brightest) return "red";
  return pixel[1] == brightest ? "green" : "blue";
}

}  // namespace

RgbImage picture(preview::Size size, std::uint32_t seed, int grain) {
  RgbImage image = must(RgbImage::black(size));
  std::minstd_rand random(seed + 1);
  for (std::size_t y = 0; y < size.height; ++y) {
    const std::span<std::uint8_t> row = image.row(y);
    for (std::size_t x = 0; x < size.width; ++x) {
      // At 96 by 64, x = 48 and y = 10 give 0 * 2 + 1 = 1, the green quadrant.
      const std::size_t quadrant = (y * 2 / size.height) * 2 + x * 2 / size.width;
      const int noise = grain > 0 ? static_cast<int>(random() % (2 * grain + 1)) - grain : 0;
      for (std::size_t channel = 0; channel < RgbImage::channels; ++channel) {
        const int value = std::clamp(quadrant_colours[quadrant][channel] + noise, 0, 255);
        row[x * RgbImage::channels + channel] = static_cast<std::uint8_t>(value);
      }
    }
  }
  stamp(image, seed);
  return image;
}

std::string quadrants(const RgbImage& image) {
  std::vector<std::string> colours;
  for (const std::size_t y : {1, 3}) {
    for (const std::size_t x : {1, 3}) {
      colours.push_back(colour_at(image, image.size().width * x / 4, image.size().height * y / 4));
    }
  }
  return text::join(colours, " ");
}

RgbImage decoded(ByteView jpeg) {
  return must(preview::decode_jpeg_scaled_limited(jpeg, preview::full_size));
}

}  // namespace vorlen::testing
