#pragma once

#include <array>

#include "base/bytes.h"

// Checks detached minisign signatures: Ed25519 over the BLAKE2b-512 digest of a file, and a
// second signature over the first and its trusted comment. The older form that signs the file
// itself is refused.
namespace vorlen::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Takes the two lines that minisign writes, or the key's base64 line alone.
std::optional<PublicKey> decode_public_key(std::string_view text);
// Takes the four lines of a signature file.
std::optional<Signature> decode_signature(std::string_view text);

// Whether `signature` is the key's, prehashed, over exactly `file`, with an intact comment.
bool verify(ByteView file, const Signature& signature, const PublicKey& key);
// The same from texts; anything that does not decode fails.
bool verify(ByteView file, std::string_view signature, std::string_view key);

}  // namespace vorlen::minisign
