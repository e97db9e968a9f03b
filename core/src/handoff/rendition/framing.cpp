/*
 * Cuts, scales and turns stored pixels into the picture a recipe asks for. The rectangle is chosen
 * in displayed coordinates, narrowed to the shape of the output and mapped back to the stored
 * grid; only then are pixels touched. The image is moved from step to step, and cropping or
 * resizing to the size it already has hands it on without a copy.
 */
#include "handoff/rendition/framing.h"

#include <cmath>

#include "preview/pixels/orient.h"
#include "preview/pixels/resize.h"

namespace vorlen::handoff {
namespace {

using preview::Orientation;
using preview::Region;
using preview::RgbImage;
using preview::Size;

// The first pixel and the number of pixels that a fraction of `side` touches.
std::pair<std::uint32_t, std::uint32_t> covered(std::uint32_t side, double start, double length) {
  // The start rounds down and the end up, so pixels touched in part are kept: side 101, start 0.5
  // and length 0.25 give first 50, end 76 and 26 pixels. `side` must not be 0, or side - 1 wraps
  // round.
  const auto first = std::min(side - 1, static_cast<std::uint32_t>(start * side));
  const auto end = std::min(side, static_cast<std::uint32_t>(std::ceil((start + length) * side)));
  return {first, std::max(end, first + 1) - first};
}

Region saved_rect(Size displayed, const NormalizedCrop& crop) {
  const auto [x, width] = covered(displayed.width, crop.x, crop.width);
  const auto [y, height] = covered(displayed.height, crop.y, crop.height);
  return {x, y, {width, height}};
}

// The largest middle part of `area` that has the shape of `target`.
Region center_rect(Region area, Size target) {
  // Compares the two shapes without dividing, in 64 bits since the products can outgrow 32. For a
  // 300 × 200 area and a 40 × 40 target, 12000 > 8000 means the area is too wide: its width
  // becomes 8000 / 40 = 200 and x moves in by 50.
  const std::uint64_t across = std::uint64_t{target.height} * area.size.width;
  const std::uint64_t down = std::uint64_t{target.width} * area.size.height;
  Size size = area.size;
  if (across > down) {
    size.width = std::max(static_cast<std::uint32_t>(down / target.height), 1U);
  } else {
    size.height = std::max(static_cast<std::uint32_t>(across / target.width), 1U);
  }
  return {area.x + (area.size.width - size.width) / 2,
          area.y + (area.size.height - size.height) / 2, size};
}

RenditionResult<Region> displayed_rect(Size displayed, Size output, CropMode mode,
                                       const std::optional<NormalizedCrop>& saved) {
  const Region whole{0, 0, displayed};
  if (mode == CropMode::full_frame) return whole;
  // A recipe that wants the saved crop falls back to the middle part when the photo has none.
  if (mode == CropMode::center_to_aspect || !saved) return center_rect(whole, output);
  if (!saved->valid()) return fail(RenditionError::Kind::size);
  // The saved crop may have another shape than the output, and resizing it untrimmed would distort
  // the picture.
  return center_rect(saved_rect(displayed, *saved), output);
}

// Where a region of the displayed photo lies in the stored pixels.
Region source_rect(Region shown, Size stored, Orientation orientation) {
  using enum Orientation;
  const auto is = [&](auto... any) { return ((orientation == any) || ...); };
  // Relies on the enumerators that swap the axes coming last, from `transpose` on.
  Region region =
      orientation >= transpose ? Region{shown.y, shown.x, shown.size.transposed()} : shown;
  if (is(mirror, half_turn, transverse, turn_left)) {
    region.x = stored.width - region.x - region.size.width;
  }
  // Measured from the far edge, after the swap. For 300 × 200 stored pixels under turn_right, the
  // displayed 100 × 150 at the top left becomes 150 × 100 at y = 200 - 0 - 100 = 100, the bottom
  // left of what is stored.
  if (is(half_turn, flip, turn_right, transverse)) {
    region.y = stored.height - region.y - region.size.height;
  }
  return region;
}

RenditionResult<RgbImage> crop_rect(RgbImage image, Region region) {
  // Comparing sizes is enough, as a region inside the image that is just as large must start at
  // its corner.
  if (region.size == image.size()) return image;
  RgbImage part = TRY(RgbImage::black(region.size));
  for (std::size_t y = 0; y < region.size.height; ++y) {
    std::ranges::copy(
        image.row(region.y + y).subspan(region.x * RgbImage::channels, part.row_bytes()),
        part.row(y).begin());
  }
  return part;
}

RenditionResult<RgbImage> resize(RgbImage image, Size size) {
  if (image.size() == size) return image;
  return TRY(preview::resize_to(image, size).or_error(RenditionError::Kind::size));
}

}  // namespace

RenditionResult<RgbImage> frame(RgbImage stored, Orientation orientation, const Recipe& recipe,
                                const std::optional<NormalizedCrop>& saved_crop) {
  const Size displayed = preview::oriented(stored.size(), orientation);
  const Size output = recipe.output_dimensions(displayed);
  if (output.pixels() > preview::decode_ceiling) return fail(RenditionError::Kind::size);
  const Region shown = TRY(displayed_rect(displayed, output, recipe.crop, saved_crop));
  const Region region = source_rect(shown, stored.size(), orientation);

  RgbImage cropped = TRY(crop_rect(std::move(stored), region));
  // The output size is meant for the upright photo, but these pixels still lie as stored, so a
  // sideways 100 × 150 output is scaled as 150 × 100 here.
  RgbImage scaled = TRY(resize(std::move(cropped), preview::oriented(output, orientation)));
  return TRY(preview::orient_rgb(std::move(scaled), orientation));
}

}  // namespace vorlen::handoff
