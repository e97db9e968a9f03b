/*
 * Turns the errors of preview making, of the disk and of the source check into one type, each with
 * a kind, a prefixed message and a diagnostic.
 */
#include "preview/store/error.h"

#include <fmt/core.h>

namespace vorlen::preview {

StoreError::StoreError(Kind kind, std::string message, std::string diagnostic)
    : kind(kind), message(std::move(message)), diagnostic(std::move(diagnostic)) {}

StoreError::StoreError(const PreviewError& error)
    : StoreError(Kind::preview, "preview generation failed: " + error.message, error.diagnostic) {}

// The diagnostic holds only the kind's name; the disk's own message goes into `message`.
StoreError::StoreError(const IoError& error)
    : StoreError(Kind::io, "preview store io error: " + error.message,
                 fmt::format("store_io({})", files::kind_name(error.kind))) {
  // Set in the body because a constructor that delegates can initialize no member itself.
  io_error = error;
}

StoreError::StoreError(const files::SourceGuardError& error)
    : StoreError(Kind::source, "source check failed: " + error.message(), error.diagnostic()) {}

StoreError StoreError::invalid_uid() {
  return {Kind::invalid_uid, "image uid is not safe to use as a file name", "invalid_uid"};
}

StoreError StoreError::cancelled() {
  return {Kind::cancelled, "preview write was cancelled", "cancelled"};
}

StoreError StoreError::removed() {
  return {Kind::removed, "the photo was removed from the catalog", "removed"};
}

}  // namespace vorlen::preview
