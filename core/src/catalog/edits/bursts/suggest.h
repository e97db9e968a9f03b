#pragma once

#include <functional>

#include "base/bytes.h"
#include "catalog/edits/bursts/burst.h"

namespace vorlen::catalog::bursts {

// A frame's full-size preview as a JPEG file, if one can be had.
using PreviewReader = std::function<std::optional<Bytes>(const Member&)>;

// The frame that is sharpest, best exposed and most unlike its neighbours. A frame without a usable
// preview is passed over, and with fewer than two left there is no suggestion.
std::optional<ImageId> suggest(const Burst& burst, const PreviewReader& read_preview);

}  // namespace vorlen::catalog::bursts
