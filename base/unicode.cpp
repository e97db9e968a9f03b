/*
 * Handles UTF-8 by code point, with ICU for decoding, normalization and case mapping. The
 * functions that walk through text share next_point, so they agree on where a malformed sequence
 * ends. Normalization and case mapping answer pure ASCII without ICU and take other text through
 * UTF-16 with to_icu and from_icu.
 */
#include "base/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "base/text.h"

namespace vorlen::unicode {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Reads the character at `offset` and moves past it. Negative for a malformed sequence.
UChar32 next_point(std::string_view text, std::size_t& offset) {
  UChar32 point = 0;
  // Needs an offset below the size. It moves on by at least one byte even for a malformed
  // sequence, which is what ends the loops below.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, text.size(), point);
  return point;
}

icu::UnicodeString to_icu(std::string_view text) {
  // ICU puts U+FFFD in place of malformed sequences here, so normalizing and case mapping also
  // repair the text.
  return icu::UnicodeString::fromUTF8({text.data(), static_cast<std::int32_t>(text.size())});
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string normalize(std::string_view text, const icu::Normalizer2* (*form)(UErrorCode&)) {
  // ASCII is the same in NFC and NFD. A form that changes ASCII, such as one that folds case,
  // could not use this shortcut.
  if (text::is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = form(status);
  if (U_FAILURE(status)) throw std::runtime_error("the Unicode tables are missing");
  return from_icu(normalizer->normalize(to_icu(text), status));
}

}  // namespace

bool is_valid(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    if (next_point(text, offset) < 0) return false;
  }
  return true;
}

std::string repaired(std::string_view text) {
  return is_valid(text) ? std::string(text) : from_code_points(code_points(text));
}

std::u32string code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t offset = 0; offset < text.size();) {
    const UChar32 point = next_point(text, offset);
    points += point < 0 ? replacement_character : static_cast<char32_t>(point);
  }
  return points;
}

std::string from_code_points(std::u32string_view points) {
  icu::UnicodeString text;
  for (const char32_t point : points) text.append(static_cast<UChar32>(point));
  return from_icu(text);
}

// A malformed sequence counts as one, so the result equals the size of code_points(text).
std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count) next_point(text, offset);
  return count;
}

std::string_view truncate(std::string_view text, std::size_t max_bytes) {
  // Past this test text[max_bytes], the first byte left out, exists. If it is a trail byte, the
  // cut would split a character and moves back to its lead byte: "aé" cut at 2 falls on the second
  // byte of é, so 1 byte remains.
  if (text.size() <= max_bytes) return text;
  while (max_bytes > 0 && U8_IS_TRAIL(text[max_bytes])) --max_bytes;
  return text.substr(0, max_bytes);
}

bool is_whitespace(char32_t point) {
  return u_isUWhiteSpace(static_cast<UChar32>(point)) != 0;
}

bool is_control(char32_t point) {
  // Category Cc only: the zero-width joiner U+200D is a format character and does not count.
  return u_charType(static_cast<UChar32>(point)) == U_CONTROL_CHAR;
}

bool is_alphanumeric(char32_t point) {
  const auto c = static_cast<UChar32>(point);
  // The mask covers all number categories, so ² and ½ count as well as 7.
  return u_isUAlphabetic(c) != 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string_view trim(std::string_view text) {
  // These values give an empty view if no character moves them. A malformed sequence counts as
  // text and is kept.
  std::size_t start = text.size();
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t at = offset;
    const UChar32 point = next_point(text, offset);
    if (point >= 0 && is_whitespace(static_cast<char32_t>(point))) continue;
    start = std::min(start, at);
    end = offset;
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

std::string nfc(std::string_view text) {
  return normalize(text, icu::Normalizer2::getNFCInstance);
}

std::string nfd(std::string_view text) {
  return normalize(text, icu::Normalizer2::getNFDInstance);
}

std::string lower(std::string_view text) {
  if (text::is_ascii(text)) return text::ascii_lower(text);
  return from_icu(to_icu(text).toLower(icu::Locale::getRoot()));
}

std::string upper(std::string_view text) {
  if (text::is_ascii(text)) return text::ascii_upper(text);
  return from_icu(to_icu(text).toUpper(icu::Locale::getRoot()));
}

std::string casefold(std::string_view text) {
  if (text::is_ascii(text)) return text::ascii_lower(text);
  // Full folding can change the length, as ß becomes ss.
  return from_icu(to_icu(text).foldCase());
}

}  // namespace vorlen::unicode
