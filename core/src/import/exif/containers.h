#pragma once

#include "import/exif/metadata.h"
#include "preview/containers/byte_source.h"

namespace vorlen::import {

// Finds the facts wherever the file's format keeps them: JPEG, TIFF and its RAW relatives, CR3,
// RAF.
FileMeta read_container(preview::ByteSource& file);

}  // namespace vorlen::import
