#pragma once

#include "handoff/plan/model.h"
#include "preview/containers/jpeg_segments.h"

namespace vorlen::handoff {

// What an original named as `named` is read as, from its first bytes, as its preview was made: a
// JPEG by its signature whatever its name, and a file named as a JPEG that holds none as a RAW.
// Other kinds stay as named.
inline FileKind kind_as_read(FileKind named, ByteView head) {
  if (preview::jpeg::has_signature(head)) return is_raw(named) ? FileKind::jpeg : named;
  return named == FileKind::jpeg ? FileKind::proprietary_raw : named;
}

}  // namespace vorlen::handoff
