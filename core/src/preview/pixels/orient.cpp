#include "preview/pixels/orient.h"

#include <cstring>

namespace vorlen::preview {
namespace {

// Turning reads the source across its rows; in blocks of this edge those rows stay in the cache.
constexpr std::ptrdiff_t block_edge = 64;
constexpr std::ptrdiff_t pixel = RgbImage::channels;

// Where the upright image's first pixel lies in the stored one, and how far away the pixels to the
// right of it and below it are, in bytes.
struct Walk {
  std::ptrdiff_t origin;
  std::ptrdiff_t right;
  std::ptrdiff_t down;
};

Walk walk_of(Size stored, Orientation orientation) {
  const std::ptrdiff_t row = stored.width * pixel;
  const std::ptrdiff_t last_column = row - pixel;
  const std::ptrdiff_t last_row = (stored.height - 1) * row;
  switch (orientation) {
    case Orientation::mirror: return {last_column, -pixel, row};
    case Orientation::half_turn: return {last_row + last_column, -pixel, -row};
    case Orientation::flip: return {last_row, pixel, -row};
    case Orientation::transpose: return {0, row, pixel};
    case Orientation::turn_right: return {last_row, -row, pixel};
    case Orientation::transverse: return {last_row + last_column, -row, -pixel};
    case Orientation::turn_left: return {last_column, row, -pixel};
    default: return {0, pixel, row};
  }
}

void copy_along(const Walk& walk, const RgbImage& stored, RgbImage& upright) {
  const std::uint8_t* source = stored.pixels().data();
  const std::ptrdiff_t width = upright.size().width;
  for (std::ptrdiff_t left = 0; left < width; left += block_edge) {
    const std::ptrdiff_t right = std::min(left + block_edge, width);
    for (std::ptrdiff_t y = 0; y < upright.size().height; ++y) {
      std::uint8_t* row = upright.row(y).data();
      for (std::ptrdiff_t x = left; x < right; ++x) {
        const std::ptrdiff_t from = walk.origin + y * walk.down + x * walk.right;
        std::memcpy(row + x * pixel, source + from, pixel);
      }
    }
  }
}

}  // namespace

PreviewResult<RgbImage> orient_rgb(RgbImage image, Orientation orientation) {
  if (orientation == Orientation::unknown || orientation == Orientation::upright) return image;
  CodecResult<RgbImage> upright = RgbImage::black(oriented(image.size(), orientation));
  if (!upright) return fail(PreviewError::orientation("could not allocate oriented image"));
  copy_along(walk_of(image.size(), orientation), image, *upright);
  return std::move(*upright);
}

}  // namespace vorlen::preview
