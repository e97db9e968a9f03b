#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"

// Byte-wise work on text. What needs to know Unicode is in `base/unicode.h`.
namespace vorlen::text {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_alnum(char c) {
  return is_alpha(c) || is_digit(c);
}
constexpr bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}

bool is_ascii(std::string_view text);
// Whether `text` is one or more ASCII digits.
bool is_decimal(std::string_view text);
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Without the ASCII white space at both ends.
std::string_view trim(std::string_view text);
// Every piece between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

template <class Texts>
std::string join(const Texts& pieces, std::string_view separator) {
  std::string joined;
  bool first = true;
  for (const auto& piece : pieces) {
    if (!std::exchange(first, false)) joined += separator;
    joined += piece;
  }
  return joined;
}

// `shoot_ids` as `shootIds`.
std::string camel_case(std::string_view snake);
// `shoot_ids` as `ShootIds`.
std::string pascal_case(std::string_view snake);

// The whole text as a decimal number that fits `T`. A sign and leading zeros are allowed.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
  if (text.starts_with('+') && is_decimal(text.substr(1))) text.remove_prefix(1);
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string to_hex(ByteView bytes);
// Accepts both cases.
std::optional<Bytes> from_hex(std::string_view hex);

}  // namespace vorlen::text
