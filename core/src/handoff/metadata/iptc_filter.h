#pragma once

#include "handoff/metadata/segments.h"

namespace vorlen::handoff {

// Photoshop's resource blocks without anything that tells where the photo was taken.
MetadataResult<Bytes> filter_iptc_location(ByteView resources);

// Bare IPTC datasets as such a block.
Bytes iptc_resource(ByteView datasets);

}  // namespace vorlen::handoff
