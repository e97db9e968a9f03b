#pragma once

#include "handoff/plan/recipe.h"
#include "handoff/rendition/error.h"
#include "preview/codecs/rgb_image.h"
#include "preview/containers/orientation.h"

namespace vorlen::handoff {

// Crops and scales stored pixels as the recipe says, and stands them upright. That is done last, on
// the fewest pixels, so the crop is worked out on the displayed photo and then mapped back.
RenditionResult<preview::RgbImage> frame(preview::RgbImage stored, preview::Orientation orientation,
                                         const Recipe& recipe,
                                         const std::optional<NormalizedCrop>& saved_crop);

}  // namespace vorlen::handoff
