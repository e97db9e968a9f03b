#pragma once

#include "handoff/metadata/segments.h"
#include "preview/size.h"

// Both take and give a TIFF structure.
namespace vorlen::handoff {

// All of it, but true to a rendition: upright, of `size`, in sRGB, and without the thumbnail.
MetadataResult<Bytes> exif_for_rendition(ByteView tiff, preview::Size size);

// A new one with only the camera, lens, exposure, dates and author, upright and in sRGB: no place,
// serial number, maker note or thumbnail. Nothing when the source has none of those.
MetadataResult<std::optional<Bytes>> safe_tiff(ByteView tiff);

}  // namespace vorlen::handoff
