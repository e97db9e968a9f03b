#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace vorlen::files {

// What a user is told of an original whose folder is now a link.
inline constexpr std::string_view replaced_by_link =
    "Its folder was replaced by a link, and Vorlen does not follow links out of a library folder. "
    "Relink the folder to where the photos now are.";

// Why an original could not be opened or read. Neither of its texts holds a path.
struct SourceGuardError {
  enum class Kind {
    unsafe_rel_path,
    root,
    root_unavailable,
    root_not_answering,  // Its drive is there but did not answer in time.
    open,
    not_a_file,
    link,  // A link on its path leads out of its root: its folder was replaced by one.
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
