/*
 * Builds the one error type of the preview code from the errors of the layers below and from its
 * own failures. The converting constructors put the lower error into words and also keep it whole
 * in `codec` or `source`. The two queries decide by those kept errors and by the kind, never by
 * the text.
 */
#include "preview/error.h"

#include <fmt/core.h>

namespace vorlen::preview {

PreviewError::PreviewError(Kind kind, std::string message, std::string diagnostic)
    : kind(kind), message(std::move(message)), diagnostic(std::move(diagnostic)) {}

// The text is taken from `error` by the delegated constructor, which runs before the body. Only
// then may the error be moved into `codec`.
PreviewError::PreviewError(RawFfiError error)
    : PreviewError(Kind::raw_ffi, "raw decode error: " + error.message, error.diagnostic) {
  codec = std::move(error);
}

PreviewError::PreviewError(files::SourceGuardError error)
    : PreviewError(Kind::source, "guarded source read failed: " + error.message(),
                   error.diagnostic()) {
  source = error;
}

PreviewError PreviewError::resize(std::string_view why) {
  return {Kind::resize, fmt::format("failed to resize the decoded image: {}", why), "resize"};
}

PreviewError PreviewError::orientation(std::string_view why) {
  return {Kind::orientation, fmt::format("failed to orient the decoded image: {}", why),
          "orientation"};
}

PreviewError PreviewError::cancelled() {
  return {Kind::cancelled, "preview decode cancelled", "cancelled"};
}

PreviewError PreviewError::undevelopable(std::string diagnostic) {
  return {Kind::undevelopable, "the sensor data could not be developed when last tried",
          std::move(diagnostic)};
}

bool PreviewError::is_permanent() const {
  // A codec error is judged by its own kind alone: memory may suffice next time, while the same
  // bytes fail the same way again. Source errors and cancellation are not permanent, and that
  // includes a source error for which is_too_large holds.
  if (codec) return codec->kind != RawFfiError::Kind::allocation;
  return kind == Kind::resize || kind == Kind::orientation || kind == Kind::undevelopable;
}

bool PreviewError::is_too_large() const {
  // The limit can be met in two places, by the picture in the codec or by the file at the guarded
  // read, so both kept errors are asked.
  return (codec && codec->kind == RawFfiError::Kind::too_large) ||
         (source && source->kind == files::SourceGuardError::Kind::too_large);
}

}  // namespace vorlen::preview
