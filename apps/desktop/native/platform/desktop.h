#pragma once

#include <string_view>

#include "files/descriptor.h"

namespace vorlen::platform {

// Hands things to other applications. Each answers once the desktop has taken it, or an error when
// nothing could; none waits for the other application itself. Not for the thread that draws.
class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual IoResult<void> open_url(std::string_view url) = 0;
  // Shows a file or folder, selected, in the file manager.
  virtual IoResult<void> reveal(const Path& path) = 0;
  virtual IoResult<void> copy_text(std::string_view text) = 0;
};

}  // namespace vorlen::platform
