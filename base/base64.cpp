/*
 * Converts between bytes and Base64 text with OpenSSL's block functions, which write only the
 * standard alphabet, so the URL form is translated after encoding and before decoding.
 */
#include "base/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace vorlen::base64 {

std::string encode(ByteView bytes, Alphabet alphabet) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  // OpenSSL also writes a NUL after the text, which lands on the string's own terminator.
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                  static_cast<int>(bytes.size()));
  if (alphabet == Alphabet::url) {
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    std::erase(text, '=');
  }
  return text;
}

std::optional<Bytes> decode(std::string_view text, Alphabet alphabet) {
  std::string padded(text.substr(0, text.find('=')));
  Bytes bytes((padded.size() + 3) / 4 * 3);
  // Four characters carry three bytes, so "+/8" without its padding gives 3 * 3 / 4 = 2 bytes.
  const std::size_t length = padded.size() * 3 / 4;
  std::ranges::replace(padded, '-', '+');
  std::ranges::replace(padded, '_', '/');
  padded.resize(bytes.size() / 3 * 4, '=');
  EVP_DecodeBlock(bytes.data(), ByteView(padded).data(), static_cast<int>(padded.size()));
  bytes.resize(length);
  // The decoder forgives much; writing the result again shows whether it had to.
  if (encode(bytes, alphabet) != text) return std::nullopt;
  return bytes;
}

}  // namespace vorlen::base64
