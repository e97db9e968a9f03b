#pragma once

#include "files/pinned_source.h"
#include "handoff/plan/model.h"
#include "handoff/writer/error.h"
#include "preview/containers/orientation.h"

namespace vorlen::handoff {

// How much of an original of `kind` is read at first for its own orientation.
std::uint64_t orientation_head_size(FileKind kind);

// The orientation that an original of `size` bytes states for itself. `head` is its beginning, as
// much as `orientation_head_size` asks for; the rest of the file is read only where that does not
// tell. It is read as what that head shows it to be, whatever `kind` its name gives.
WriterResult<preview::Orientation> own_orientation(const files::PinnedSource& file,
                                                   std::uint64_t size, FileKind kind,
                                                   ByteView head);

}  // namespace vorlen::handoff
