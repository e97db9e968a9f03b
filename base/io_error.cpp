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
    case EROFS: return read_only;
    case EEXIST: return already_exists;
    case ENOTDIR: return not_a_directory;
    case EISDIR: return is_a_directory;
    case ENOTEMPTY: return directory_not_empty;
    case ENOSPC:
    case EDQUOT: return storage_full;
    case ETIMEDOUT: return timed_out;
    case EWOULDBLOCK: return would_block;
    case EINTR: return interrupted;
    case EINVAL: return invalid_input;
    case ENOSYS:
    case ENOTSUP: return unsupported;
    default: return other;
  }
}

}  // namespace

IoError IoError::from_errno(int code) {
  return {kind_of(code), std::generic_category().message(code), code};
}

IoError IoError::last_os_error() {
  return from_errno(errno);
}

}  // namespace vorlen
