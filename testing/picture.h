#pragma once

#include <string>

#include "preview/codecs/rgb_image.h"

namespace vorlen::testing {

// What `quadrants` says of a test picture that stands upright.
constexpr std::string_view upright_quadrants = "red green blue white";

// Four coloured quadrants. Each `seed` gives other pixels; `grain` is the strength of the noise
// that makes it as hard to compress as a photo.
preview::RgbImage picture(preview::Size size, std::uint32_t seed = 0, int grain = 0);

// The colours in the middle of the quadrants, in reading order.
std::string quadrants(const preview::RgbImage& image);

// Every pixel of a JPEG that has to be good.
preview::RgbImage decoded(ByteView jpeg);

}  // namespace vorlen::testing
