#include "base/secret.h"

#include <openssl/crypto.h>

namespace vorlen {

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void Secret::append(ByteView bytes) {
  if (bytes_.size() + bytes.size() > bytes_.capacity()) {
    // A vector that grows frees its old buffer unwiped, so the move is done here.
    Bytes larger;
    larger.reserve(std::max(bytes_.size() + bytes.size(), 2 * bytes_.capacity()));
    vorlen::append(larger, bytes_);
    wipe(bytes_);
    bytes_ = std::move(larger);
  }
  vorlen::append(bytes_, bytes);
}

void Secret::clear() {
  wipe(bytes_);
}

void wipe(std::string& text) {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

void wipe(Bytes& bytes) {
  bytes.resize(bytes.capacity());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
}

}  // namespace vorlen
