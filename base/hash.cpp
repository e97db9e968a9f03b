#include "base/hash.h"

#include <blake3.h>
#include <openssl/sha.h>

#include "base/text.h"

namespace vorlen {

struct Blake3::State : blake3_hasher {};

Blake3::Blake3() : state_(std::make_unique_for_overwrite<State>()) {
  blake3_hasher_init(state_.get());
}

Blake3::Blake3(Blake3&&) noexcept = default;
Blake3& Blake3::operator=(Blake3&&) noexcept = default;
Blake3::~Blake3() = default;

void Blake3::update(ByteView bytes) {
  blake3_hasher_update(state_.get(), bytes.data(), bytes.size());
}

Hash256 Blake3::finish() const {
  Hash256 hash;
  blake3_hasher_finalize(state_.get(), hash.data(), hash.size());
  return hash;
}

std::string Blake3::hex() const {
  return text::to_hex(finish());
}

std::string blake3_hex(ByteView bytes) {
  Blake3 hasher;
  hasher.update(bytes);
  return hasher.hex();
}

std::string sha256_hex(ByteView bytes) {
  return text::to_hex(sha256(bytes));
}

Hash256 sha256(ByteView bytes) {
  Hash256 hash;
  SHA256(bytes.data(), bytes.size(), hash.data());
  return hash;
}

}  // namespace vorlen
