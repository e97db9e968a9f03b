#pragma once

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/io_error.h"

namespace vorlen::files {

// Whether the volume went away or cannot be reached, as opposed to one write that failed.
inline bool is_device_error(const IoError& error) {
  constexpr std::array signs = {ENOENT,    EIO,      ENXIO,       EBADF,    ENODEV,
                                EROFS,     ENETDOWN, ENETUNREACH, ENOTCONN, ETIMEDOUT,
                                EHOSTDOWN, ESTALE,   ENOMEDIUM};
  return std::ranges::count(signs, error.os_error) > 0;
}

}  // namespace vorlen::files
