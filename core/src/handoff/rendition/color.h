#pragma once

#include <memory>

#include "handoff/rendition/error.h"
#include "preview/codecs/rgb_image.h"

namespace vorlen::handoff {

// An ICC profile, through Little CMS.
class IccProfile {
 public:
  static RenditionResult<IccProfile> srgb();
  // The sRGB profile as a rendition carries it: the same bytes whenever it is made. Little CMS
  // dates a new profile to the second, which would make two renditions of one photo differ.
  static RenditionResult<Bytes> srgb_bytes();
  // Refuses one for CMYK.
  static RenditionResult<IccProfile> open(ByteView profile);

  RenditionResult<Bytes> bytes() const;
  // Converts pixels that are in this profile's colours.
  RenditionResult<void> convert_to_srgb(preview::RgbImage& image) const;

 private:
  struct Close {
    void operator()(void* handle) const;
  };

  static RenditionResult<IccProfile> adopt(void* handle);

  std::unique_ptr<void, Close> handle_;
};

}  // namespace vorlen::handoff
