/*
 * Supplies the fixed text for rendition failures that are built from their kind alone.
 */
#include "handoff/rendition/error.h"

namespace vorlen::handoff {
namespace {

using Kind = RenditionError::Kind;

std::string_view message_of(Kind kind) {
  switch (kind) {
    case Kind::metadata: return "malformed JPEG metadata";
    case Kind::color: return "ICC conversion failed";
    case Kind::cmyk_profile: return "CMYK ICC profiles are not supported for JPEG renditions";
    case Kind::raw_metadata_limited:
      return "this RAW cannot preserve the selected metadata policy; use Remove all nonessential";
    case Kind::size: return "rendition size exceeds the decoded pixel ceiling";
    // Serves `unsupported`, and also source, decode, codec and preview_too_small should one of
    // them be made without a message of its own.
    default: return "unsupported rendition source";
  }
}

}  // namespace

RenditionError::RenditionError(Kind kind) : kind(kind), message(message_of(kind)) {}

}  // namespace vorlen::handoff
