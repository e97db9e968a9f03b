/*
 * Turns `errno` codes into an `IoError`, which pairs a kind that callers can switch on with the
 * system's message and the raw code.
 */
#include "base/io_error.h"

#include <cerrno>
#include <system_error>

namespace vorlen {
namespace {

IoErrorKind kind_of(int code) {
  using enum IoErrorKind;
  switch (code) {
    case ENOENT: return not_found;
    case EACCES:
    case EPERM: return permission_denied;
    case ECONNREFUSED: return connection_refused;
    case ECONNRESET: return connection_reset;
    case EHOSTUNREACH: return host_unreachable;
    case ENETUNREACH: return network_unreachable;
    case ECONNABORTED: return connection_aborted;
    case ENOTCONN: return not_connected;
    case EADDRINUSE: return addr_in_use;
    case EADDRNOTAVAIL: return addr_not_available;
    case ENETDOWN: return network_down;
    case EPIPE: return broken_pipe;
    case EEXIST: return already_exists;
    // `EAGAIN` has the same value on Linux and macOS, so it lands here too, and a case of its own
    // would not compile there.
    case EWOULDBLOCK: return would_block;
    case ENOTDIR: return not_a_directory;
    case EISDIR: return is_a_directory;
    case ENOTEMPTY: return directory_not_empty;
    case EROFS: return read_only;
    case ELOOP: return filesystem_loop;
    case ESTALE: return stale_network_file_handle;
    case EINVAL: return invalid_input;
    case ETIMEDOUT: return timed_out;
    case ENOSPC: return storage_full;
    case ESPIPE: return not_seekable;
    case EDQUOT: return quota_exceeded;
    case EFBIG: return file_too_large;
    case EBUSY: return resource_busy;
    case ETXTBSY: return executable_file_busy;
    case EDEADLK: return deadlock;
    case EXDEV: return crosses_devices;
    case EMLINK: return too_many_links;
    case ENAMETOOLONG: return invalid_filename;
    case E2BIG: return argument_list_too_long;
    case EINTR: return interrupted;
    case ENOSYS:
    // On Linux this is also the value of `EOPNOTSUPP`.
    case ENOTSUP: return unsupported;
    case ENOMEM: return out_of_memory;
    case EINPROGRESS: return in_progress;
    case EMFILE: return too_many_open_files;
    // Codes without a kind of their own can still be told apart by the raw code and the message.
    default: return uncategorized;
  }
}

}  // namespace

IoError IoError::from_errno(int code) {
  return {kind_of(code), std::generic_category().message(code), code};
}

IoError IoError::last_os_error() {
  // `errno` belongs to the thread and later calls may overwrite it, so call this right after the
  // failure, before any cleanup or logging.
  return from_errno(errno);
}

}  // namespace vorlen
