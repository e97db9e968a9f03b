#pragma once

#include <cerrno>

#include "files/interceptor.h"
#include "files/progress.h"

namespace vorlen::files {

// Makes one system call on behalf of `Dir` or `File`: past the interceptor, again after a signal,
// and with -1 turned into an error. Each return, failed or not, is progress on the drive's call.
template <class Call>
auto system_call(const DiskCall& description, Call call) -> IoResult<decltype(call())> {
  TRY(Interceptor::admit(description));
  while (true) {
    const auto result = call();
    note_progress();
    if (result >= 0) return result;
    if (errno != EINTR) return fail(IoError::last_os_error());
  }
}

}  // namespace vorlen::files
