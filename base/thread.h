#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "base/io_error.h"

namespace vorlen {

using Task = std::move_only_function<void()>;

// A named thread, joined by its owner's destructor. An exception that escapes it ends the process;
// the application's jobs start through `reported::spawn_reported`, which survives one.
class Thread {
 public:
  Thread() = default;
  // The system keeps the first 15 bytes of the name.
  static IoResult<Thread> spawn(std::string_view name, Task body);

  void join();
  // Lets the thread outlive this handle. It must own all it uses.
  void detach();

 private:
  std::jthread thread_;
};

}  // namespace vorlen
