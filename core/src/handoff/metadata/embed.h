#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "handoff/plan/model.h"

namespace vorlen::handoff {

enum class EmbedError { unsupported, malformed, too_large };
std::string_view message_of(EmbedError error);

// A copy of a JPEG, DNG or TIFF file that has `packet` for its XMP. Nothing else in it changes.
Result<Bytes, EmbedError> embed_xmp(FileKind kind, ByteView file, ByteView packet);

}  // namespace vorlen::handoff
