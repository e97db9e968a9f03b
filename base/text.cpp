/*
 * Works on text byte by byte: tests, case changes, trimming, splitting, replacing and hex. Case
 * changes touch ASCII letters only and leave bytes from 0x80 up alone, so UTF-8 stays intact. The
 * views from trim and split point into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <algorithm>

namespace vorlen::text {
namespace {

// Unlike std::tolower, this ignores the locale and is defined for negative char values.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool is_ascii(std::string_view text) {
  // As a signed char, 0xC3 would be negative and pass the test, hence the unsigned parameter.
  return std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; });
}

bool is_decimal(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), lower);
  return result;
}

std::string ascii_upper(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), upper);
  return result;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  // A non-blank exists by now, so the second search cannot fail. For " ab " the start is 1, the
  // last 2 and the length 2.
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// There is one piece more than there are separators, so an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  // An empty `from` would match forever, so it skips the loop and the text comes back unchanged.
  // Inserted text is not searched again: replacing "a" by "aa" ends.
  while (!from.empty()) {
    const std::size_t at = text.find(from);
    if (at == std::string_view::npos) break;
    result.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return result.append(text);
}

std::string camel_case(std::string_view snake) {
  std::string result = pascal_case(snake);
  if (!result.empty()) result.front() = lower(result.front());
  return result;
}

std::string pascal_case(std::string_view snake) {
  std::string result;
  for (std::string_view word : split(snake, '_')) {
    // Doubled or outer underscores vanish: `_shoot__ids` gives `ShootIds`.
    if (word.empty()) continue;
    result += upper(word.front());
    result += word.substr(1);
  }
  return result;
}

std::string to_hex(ByteView bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::optional<Bytes> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* pair = &hex[2 * i];
    // Parsing must consume both digits: "4g" stops after the 4 and is refused. An empty text gives
    // empty bytes, not nullopt.
    if (std::from_chars(pair, pair + 2, bytes[i], 16).ptr != pair + 2) return std::nullopt;
  }
  return bytes;
}

}  // namespace vorlen::text
