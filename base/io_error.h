#pragma once

#include <string>

#include "base/result.h"

namespace vorlen {

enum class IoErrorKind {
  not_found,
  permission_denied,
  read_only,
  already_exists,
  not_a_directory,
  is_a_directory,
  directory_not_empty,
  storage_full,
  timed_out,
  would_block,
  interrupted,
  invalid_input,
  invalid_data,
  unexpected_eof,
  unsupported,
  other,
};

// A failure of the operating system, or one of our own of the same nature.
struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string message;
  int os_error = 0;  // The errno, or 0 when the failure is our own.

  static IoError from_errno(int code);
  // The failure of the system call that this thread made last.
  static IoError last_os_error();
};

template <class T>
using IoResult = Result<T, IoError>;

// For what may well be missing: `not_found` becomes no value.
template <class T>
IoResult<std::optional<T>> if_found(IoResult<T> result) {
  if (result) return std::optional<T>(std::move(*result));
  if (result.error().kind == IoErrorKind::not_found) return std::optional<T>();
  return fail(std::move(result).error());
}

}  // namespace vorlen
