#pragma once

#include "base/bytes.h"

namespace vorlen::base64 {

enum class Alphabet {
  standard,  // With "+", "/" and padding.
  url,       // With "-", "_" and no padding.
};

std::string encode(ByteView bytes, Alphabet alphabet = Alphabet::standard);
// Takes only what `encode` could have written.
std::optional<Bytes> decode(std::string_view text, Alphabet alphabet = Alphabet::standard);

}  // namespace vorlen::base64
