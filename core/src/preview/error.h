#pragma once

#include <optional>
#include <string>

#include "files/source_guard_error.h"
#include "preview/codecs/error.h"

namespace vorlen::preview {

// Why an original gave no pixels.
struct PreviewError {
  enum class Kind { raw_ffi, source, resize, orientation, cancelled, undevelopable };

  Kind kind;
  std::string message;
  std::string diagnostic;  // Short, and free of anything about the user.
  std::optional<RawFfiError> codec;
  std::optional<files::SourceGuardError> source;

  PreviewError(RawFfiError error);
  PreviewError(files::SourceGuardError error);
  static PreviewError resize(std::string_view why);
  static PreviewError orientation(std::string_view why);
  static PreviewError cancelled();
  // The same original failed so before, for the reason that `diagnostic` gave then.
  static PreviewError undevelopable(std::string diagnostic);

  // Whether another attempt on the same file is bound to fail too.
  bool is_permanent() const;
  // Whether the file, or its picture, is beyond what is ever decoded.
  bool is_too_large() const;

 private:
  PreviewError(Kind kind, std::string message, std::string diagnostic);
};

template <class T>
using PreviewResult = Result<T, PreviewError>;

}  // namespace vorlen::preview
