#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "handoff/plan/model.h"
#include "preview/containers/orientation.h"

namespace vorlen::handoff {

enum class EmbedError { unsupported, malformed, too_large };
std::string_view message_of(EmbedError error);

// A copy of a JPEG, DNG or TIFF file that has `packet` for its XMP. A known `orientation`, which
// the packet states, is stated by the file's first directory too, so that a reader of either finds
// the same; a JPEG without EXIF data gets none. Nothing else in it changes.
Result<Bytes, EmbedError> embed_xmp(FileKind kind, ByteView file, ByteView packet,
                                    preview::Orientation orientation);

}  // namespace vorlen::handoff
