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

// Overwrites the whole buffer of `text` with zeros and empties it.
void wipe(std::string& text);
void wipe(Bytes& bytes);

}  // namespace vorlen
