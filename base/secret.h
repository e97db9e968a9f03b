#pragma once

#include <string_view>

#include "base/bytes.h"

namespace vorlen {

// Bytes such as a token or a password, overwritten with zeros before their memory is released,
// however the holder ends. It cannot be copied by accident, and growing it leaves no copy behind.
class Secret {
 public:
  Secret() = default;
  explicit Secret(ByteView bytes) { append(bytes); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { clear(); }

  void append(ByteView bytes);
  // Makes room for `size` bytes at once, so that appending them later moves nothing.
  void reserve(std::size_t size);
  // Wipes what it holds and releases it.
  void clear();
  Secret copy() const { return Secret(bytes()); }

  ByteView bytes() const { return bytes_; }
  std::string_view text() const { return bytes().text(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  Bytes bytes_;
};

// Appends to `bytes` so that, should it grow, the buffer it leaves is wiped first.
void append_wiped(Bytes& bytes, ByteView more);
// Gives `bytes` room for `size` bytes in the same way.
void reserve_wiped(Bytes& bytes, std::size_t size);

// Overwrites the whole buffer of `text` with zeros and empties it.
void wipe(std::string& text);
void wipe(Bytes& bytes);
// Overwrites `size` bytes at `data` with zeros, in a way that the compiler keeps.
void wipe(void* data, std::size_t size);

}  // namespace vorlen
