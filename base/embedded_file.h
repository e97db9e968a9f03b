#pragma once

#include <string_view>

namespace vorlen {

// A file that the build put into the program (see `cmake/Embed.cmake`).
struct EmbeddedFile {
  std::string_view name;
  std::string_view contents;
};

}  // namespace vorlen
