#pragma once

#include <cstdint>
#include <string>

#include "base/failure.h"

namespace vorlen::files {

// Why an original could not be opened or read. Neither of its texts holds a path.
struct SourceGuardError {
  enum class Kind {
    unsafe_rel_path,
    root,
    root_unavailable,
    open,
    not_a_file,
    read,
    too_large,
    allocation
  };

  Kind kind;
  IoErrorKind io = IoErrorKind::other;  // Of `root`, `open` and `read`.
  std::uint64_t bytes = 0;              // Of `too_large` and `allocation`.
  std::uint64_t max = 0;                // Of `too_large`.

  std::string message() const;
  // A short code for reports, such as "source_read(PermissionDenied)".
  std::string diagnostic() const;
};

Failure classify(const SourceGuardError& error);

template <class T>
using SourceResult = Result<T, SourceGuardError>;

// As diagnostics spell it: "NotFound", "TimedOut" and so on.
std::string_view kind_name(IoErrorKind kind);

}  // namespace vorlen::files
