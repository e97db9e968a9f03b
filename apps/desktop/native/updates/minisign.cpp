/*
 * Decodes minisign public keys and signature files from text and checks a file against them with
 * OpenSSL. The text form of `verify` decodes both and passes them to the other, which compares key
 * ids, hashes the file, checks the first signature over that digest and then the second over the
 * first and the comment. A failure at any of these steps, including one inside OpenSSL, comes out
 * as an empty optional or false.
 */
#include "native/updates/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "base/base64.h"
#include "base/text.h"

namespace vorlen::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// The two differ only in case: "Ed" marks a signature over the file itself, "ED" one over its
// digest. A public key carries "Ed" for either.
constexpr std::string_view ed25519 = "Ed";
constexpr std::string_view ed25519_prehashed = "ED";

// A file's lines without their line ends; a last empty line stands for the final line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = text::split(text, '\n');
  // Just one empty line is dropped, so a second line feed at the end counts as a line and turns a
  // four-line signature file into five, which is refused.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, ByteView from) {
  // Reads N bytes without looking at the length of `from`; the callers pass parts of buffers that
  // `decode_exactly` has sized.
  std::copy_n(from.begin(), N, out.begin());
}

std::optional<Bytes> decode_exactly(std::string_view line, std::size_t size) {
  std::optional<Bytes> bytes = base64::decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

using PkeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool ed25519_valid(const PublicKey& key, ByteView message, ByteView signature) {
  const PkeyPointer pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
      EVP_PKEY_free);
  const MdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named here and the message must go in with a
  // single call.
  if (!pkey || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // OpenSSL may also return a negative number for an error, so only 1 counts as valid.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<Bytes> blake2b_512(ByteView bytes) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
      1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

}  // namespace

std::optional<PublicKey> decode_public_key(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty() || lines.size() > 2) return std::nullopt;
  if (lines.size() == 2 && !lines[0].starts_with(untrusted_prefix)) return std::nullopt;
  // These are 42 bytes: the algorithm, the key id from offset 2 and the key from offset 10. The
  // last line is the key in both accepted forms.
  const std::optional<Bytes> bytes = decode_exactly(lines.back(), 2 + 8 + 32);
  if (!bytes || !ByteView(*bytes).starts_with(ed25519)) return std::nullopt;
  PublicKey key;
  copy_into(key.key_id, ByteView(*bytes).after(2));
  copy_into(key.key, ByteView(*bytes).after(10));
  return key;
}

std::optional<Signature> decode_signature(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix)) {
    return std::nullopt;
  }
  const std::optional<Bytes> bytes = decode_exactly(lines[1], 2 + 8 + 64);
  const std::optional<Bytes> global = decode_exactly(lines[3], 64);
  if (!bytes || !global) return std::nullopt;
  const ByteView algorithm = ByteView(*bytes).first(2);
  // Both forms decode here; `verify` is what refuses the one that is not prehashed.
  if (algorithm != ByteView(ed25519) && algorithm != ByteView(ed25519_prehashed))
    return std::nullopt;
  Signature signature{.prehashed = algorithm == ByteView(ed25519_prehashed),
                      .trusted_comment = std::string(lines[2].substr(trusted_prefix.size()))};
  copy_into(signature.key_id, ByteView(*bytes).after(2));
  copy_into(signature.signature, ByteView(*bytes).after(10));
  copy_into(signature.global_signature, ByteView(*global));
  return signature;
}

bool verify(ByteView file, const Signature& signature, const PublicKey& key) {
  if (!signature.prehashed || signature.key_id != key.key_id) return false;
  const std::optional<Bytes> digest = blake2b_512(file);
  if (!digest || !ed25519_valid(key, *digest, signature.signature)) return false;
  // The second signature covers the 64 bytes of the first followed by the comment without its
  // prefix, so a comment cannot be moved to another signature.
  Bytes signed_comment(signature.signature.begin(), signature.signature.end());
  const ByteView comment(signature.trusted_comment);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  return ed25519_valid(key, signed_comment, signature.global_signature);
}

bool verify(ByteView file, std::string_view signature, std::string_view key) {
  const std::optional<PublicKey> decoded_key = decode_public_key(key);
  const std::optional<Signature> decoded_signature = decode_signature(signature);
  return decoded_key && decoded_signature && verify(file, *decoded_signature, *decoded_key);
}

}  // namespace vorlen::minisign
