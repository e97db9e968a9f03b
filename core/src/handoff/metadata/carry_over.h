#pragma once

#include "handoff/metadata/segments.h"
#include "handoff/plan/recipe.h"

// What a rendition of `size` keeps of its source's metadata, as JPEG segments ready to be written.
// Metadata that cannot be understood fails the rendition: it is never passed on half cleaned.
namespace vorlen::handoff {

MetadataResult<Bytes> carried_from_jpeg(const JpegParts& source, MetadataPolicy policy,
                                        preview::Size size);

// All but the location, from a RAW file that is a TIFF structure.
MetadataResult<Bytes> raw_filtered_segments(ByteView raw, preview::Size size);

}  // namespace vorlen::handoff
