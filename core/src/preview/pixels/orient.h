#pragma once

#include "preview/codecs/rgb_image.h"
#include "preview/containers/orientation.h"
#include "preview/error.h"

namespace vorlen::preview {

// Stands an image upright. One that is, or whose orientation is unknown, is not even copied.
PreviewResult<RgbImage> orient_rgb(RgbImage image, Orientation orientation);

}  // namespace vorlen::preview
