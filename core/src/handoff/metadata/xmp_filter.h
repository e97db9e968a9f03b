#pragma once

#include "handoff/metadata/segments.h"
#include "preview/size.h"

namespace vorlen::handoff {

enum class Location { keep, remove };

// The packet as it was written, but true to an upright rendition of `size`.
MetadataResult<std::string> xmp_for_rendition(std::string_view packet, preview::Size size,
                                              Location location);

}  // namespace vorlen::handoff
