#pragma once

#include <string_view>

namespace vorlen::testing {

// Watches every block that `operator delete` frees on this thread while it lives, and tells
// whether one of them still held `needle`: a secret that was freed without being wiped. Blocks
// that C code frees with `free` are not seen. One watch at a time on a thread.
class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string_view needle);
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;
  ~FreedMemoryWatch();

  // How many freed blocks held it so far.
  int seen() const;
};

}  // namespace vorlen::testing
