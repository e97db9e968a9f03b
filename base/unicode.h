#pragma once

#include <string>
#include <string_view>

// UTF-8 text. Malformed sequences in the input count as U+FFFD.
namespace vorlen::unicode {

bool is_valid(std::string_view text);
// `text` with each malformed sequence replaced by U+FFFD.
std::string repaired(std::string_view text);

std::u32string code_points(std::string_view text);
std::string from_code_points(std::u32string_view points);
// The number of code points.
std::size_t length(std::string_view text);
// The longest prefix of at most `max_bytes` that splits no character.
std::string_view truncate(std::string_view text, std::size_t max_bytes);

bool is_whitespace(char32_t point);
bool is_control(char32_t point);
bool is_alphanumeric(char32_t point);
// Without the Unicode white space at both ends.
std::string_view trim(std::string_view text);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Case mappings are the full ones, and the same in every locale.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
std::string casefold(std::string_view text);

}  // namespace vorlen::unicode
