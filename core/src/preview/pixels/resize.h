#pragma once

#include "preview/codecs/rgb_image.h"
#include "preview/error.h"

namespace vorlen::preview {

// `size` reduced so that its long edge is the target. It is never enlarged, and a target of 0
// leaves it as it is.
Size fit_long_edge(Size size, std::uint32_t target_long_edge);

// Resamples with a Lanczos filter of three lobes.
PreviewResult<RgbImage> resize_to(const RgbImage& image, Size size);
// The same to `fit_long_edge`; an image that already fits is not even copied.
PreviewResult<RgbImage> resize_long_edge(RgbImage image, std::uint32_t target_long_edge);

// Half the size, each pixel the mean of the up to four that it covers.
CodecResult<RgbImage> box_half(const RgbImage& image);

}  // namespace vorlen::preview
