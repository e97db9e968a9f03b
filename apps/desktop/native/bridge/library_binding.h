#pragma once

#include <cstdint>

namespace vorlen::bridge {

// Binds the calling thread, for one call, to the opening of a library that the page had loaded
// when it made the call. Every catalog numbers its photos, shoots and folders from 1, so an id
// means something only in the library it came from; the catalog serves a bound call no other.
class LibraryBinding {
 public:
  explicit LibraryBinding(std::uint64_t opening);
  ~LibraryBinding();
  LibraryBinding(const LibraryBinding&) = delete;
  LibraryBinding& operator=(const LibraryBinding&) = delete;

  // Whether the call on this thread may use the library opened as `opening`: any call that is
  // not bound may. A refusal is noted, for the call's answer to say.
  static bool admits(std::uint64_t opening);
  bool refused() const { return refused_; }

 private:
  std::uint64_t opening_;
  bool refused_ = false;
  LibraryBinding* outer_;
};

}  // namespace vorlen::bridge
