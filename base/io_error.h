#pragma once

#include <string>

#include "base/result.h"

namespace vorlen {

// The kinds that messages and diagnostics name. An error of the system that none of them fits is
// `uncategorized`; `other` is for failures of our own.
enum class IoErrorKind {
  not_found,
  permission_denied,
  connection_refused,
  connection_reset,
  host_unreachable,
  network_unreachable,
  connection_aborted,
  not_connected,
  addr_in_use,
  addr_not_available,
  network_down,
  broken_pipe,
  already_exists,
  would_block,
  not_a_directory,
  is_a_directory,
  directory_not_empty,
  read_only,
  filesystem_loop,
  stale_network_file_handle,
  invalid_input,
  invalid_data,
  timed_out,
  write_zero,
  storage_full,
  not_seekable,
  quota_exceeded,
  file_too_large,
  resource_busy,
  executable_file_busy,
  deadlock,
  crosses_devices,
  too_many_links,
  invalid_filename,
  argument_list_too_long,
  interrupted,
  unsupported,
  unexpected_eof,
  out_of_memory,
  in_progress,
  too_many_open_files,
  other,
  uncategorized,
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
