#pragma once

#include "files/pinned_source.h"
#include "handoff/plan/recipe.h"
#include "handoff/rendition/error.h"

namespace vorlen::handoff {

struct Rendered {
  Bytes jpeg;
  // Only what could be read of the picture data is in it, as of a file cut short or with a damaged
  // marker, which the previews show in the same way.
  bool partly_read = false;
};

// The finished JPEG of a JPEG or RAW source, in sRGB. `rotation` is the user's, in degrees.
// Any thread may call; all calls share 2 GiB of memory and wait for their part of it.
RenditionResult<Rendered> render(const files::PinnedSource& source, FileKind kind,
                                 const Recipe& recipe,
                                 const std::optional<NormalizedCrop>& saved_crop, int rotation);

}  // namespace vorlen::handoff
