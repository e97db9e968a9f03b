/*
 * Keeps sensitive bytes from staying behind in freed memory: each path that gives up a buffer,
 * whether by growth, assignment or clearing, ends in a wipe.
 */
#include "base/secret.h"

#include <openssl/crypto.h>

namespace vorlen {

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    // Without this, the move below would free the old buffer with its content intact.
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void Secret::append(ByteView bytes) {
  append_wiped(bytes_, bytes);
}

void Secret::reserve(std::size_t size) {
  reserve_wiped(bytes_, size);
}

void Secret::clear() {
  wipe(bytes_);
}

void append_wiped(Bytes& bytes, ByteView more) {
  if (bytes.size() + more.size() > bytes.capacity()) {
    // At least doubles the capacity, so that many small appends move the bytes only a few times.
    reserve_wiped(bytes, std::max(bytes.size() + more.size(), 2 * bytes.capacity()));
  }
  vorlen::append(bytes, more);
}

void reserve_wiped(Bytes& bytes, std::size_t size) {
  if (size <= bytes.capacity()) return;
  // A vector that grows frees its old buffer unwiped, so the move is done here.
  Bytes larger;
  larger.reserve(size);
  vorlen::append(larger, bytes);
  wipe(bytes);
  bytes = std::move(larger);
}

void wipe(std::string& text) {
  // Growing to the full capacity brings leftovers beyond the current size under the wipe, and
  // never reallocates.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

void wipe(void* data, std::size_t size) {
  if (data != nullptr) OPENSSL_cleanse(data, size);
}

void wipe(Bytes& bytes) {
  bytes.resize(bytes.capacity());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
}

}  // namespace vorlen
