#pragma once

#include "preview/containers/byte_source.h"

namespace vorlen::preview {

// Whether the pieces of the full-size pictures that a RAW file's directories state, its sensor data
// among them, lie within the file. A file cut short still opens, and LibRaw develops a tile that is
// missing as black without a word. A file whose structure states no such pieces passes.
bool sensor_data_within(ByteSource& file);

}  // namespace vorlen::preview
