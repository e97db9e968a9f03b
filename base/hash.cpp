/*
 * Wraps the BLAKE3 library and OpenSSL's SHA-256 as hashers that are fed with `update` and can be
 * asked for a result at any point. Their states are defined here, which keeps the library headers
 * out of `hash.h`.
 */
#include "base/hash.h"

#include <blake3.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "base/text.h"

namespace vorlen {

struct Blake3::State : blake3_hasher {};

Blake3::Blake3() : state_(std::make_unique_for_overwrite<State>()) {
  blake3_hasher_init(state_.get());
}

// Defaulted here because deleting a `State` needs its full definition. A hasher that was moved
// from has no state and may only be assigned to or destroyed.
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

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();

  State() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
  // A copy would hold the same context, and it would be freed twice.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(ByteView bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256::hex() const {
  // Finishing ends an OpenSSL context, so a copy is finished and the original can take more data.
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_MD_CTX_copy_ex(copy.get(), state_->context);
  Hash256 hash;
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy.get(), hash.data(), &length);
  return text::to_hex(hash);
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
