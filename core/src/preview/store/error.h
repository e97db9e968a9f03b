#pragma once

#include "base/io_error.h"
#include "preview/error.h"

namespace vorlen::preview {

// Why a preview could not be read, made or kept.
struct StoreError {
  enum class Kind { invalid_uid, preview, io, source, cancelled, removed };

  Kind kind;
  std::string message;
  std::string diagnostic;                // Short, and free of anything about the user.
  std::optional<IoError> io_error = {};  // What the disk answered, for an `io` error.

  StoreError(const PreviewError& error);
  StoreError(const IoError& error);
  StoreError(const files::SourceGuardError& error);
  static StoreError invalid_uid();
  static StoreError cancelled();
  static StoreError removed();

 private:
  StoreError(Kind kind, std::string message, std::string diagnostic);
};

template <class T>
using StoreResult = Result<T, StoreError>;

}  // namespace vorlen::preview
