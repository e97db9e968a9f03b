/*
 * Starts named threads and turns a failed start into an IoError. The new thread names itself
 * before it runs the body.
 */
#include "base/thread.h"

#include <pthread.h>

#include <system_error>

namespace vorlen {

IoResult<Thread> Thread::spawn(std::string_view name, Task body) {
  // pthread_setname_np rejects a longer name outright instead of cutting it.
  constexpr std::size_t longest_name = 15;
  Thread spawned;
  try {
    spawned.thread_ = std::jthread(
        [name = std::string(name.substr(0, longest_name)), body = std::move(body)]() mutable {
          pthread_setname_np(pthread_self(), name.c_str());
          body();
        });
  } catch (const std::system_error& error) {
    return fail(IoError::from_errno(error.code().value()));
  }
  return spawned;
}

void Thread::join() {
  if (thread_.joinable()) thread_.join();
}

void Thread::detach() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace vorlen
