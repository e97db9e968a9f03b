/*
 * Cleans text in stages until it can serve as a file name. Characters are replaced first, then
 * leading dots, then the length and trailing dots are dealt with, and device names are checked
 * last, on the text that is left. Keys for comparing names take the same path.
 */
#include "import/copy/safe_names.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "import/sources/kinds.h"

namespace vorlen::import {
namespace {

constexpr std::size_t max_extension_bytes = 16;

bool is_unsafe_char(char32_t point) {
  const auto within = [&](char32_t first, char32_t last) {
    return point >= first && point <= last;
  };
  return unicode::is_control(point) || is_forbidden_in_name(point) || within(0x200B, 0x200F) ||
         within(0x202A, 0x202E) || within(0x2060, 0x2064) || within(0x2066, 0x2069) ||
         point == 0xFEFF;
}

// Shortens first, because the cut itself can expose a dot or space at the end. If the name holds
// nothing else, `npos + 1` wraps to 0 and the result is empty.
std::string cut(std::string_view name, std::size_t max_bytes) {
  name = unicode::truncate(name, max_bytes);
  return std::string(name.substr(0, name.find_last_not_of(". ") + 1));
}

// Looks only at the part before the first dot and ignores blanks after it: "CON .txt" is reserved,
// but " CON" is not.
bool is_reserved_windows_name(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  const std::string_view word = unicode::trim(stem);
  if (word.size() < 3 || !stem.starts_with(word)) return false;
  if (is_one_of(word, {"CON", "PRN", "AUX", "NUL"})) return true;
  const std::string_view port = word.substr(3);
  return is_one_of(word.substr(0, 3), {"COM", "LPT"}) &&
         ((port.size() == 1 && text::is_digit(port[0])) || is_one_of(port, {"¹", "²", "³"}));
}

}  // namespace

bool is_forbidden_in_name(char32_t point) {
  return std::u32string_view(U"\"*/:<>?\\|").contains(point);
}

std::string clean_value(std::string_view text) {
  std::u32string points = unicode::code_points(unicode::nfc(text));
  std::ranges::replace_if(points, is_unsafe_char, U'_');
  return unicode::from_code_points(points);
}

std::optional<std::string> finish_name(std::string_view text, std::size_t max_bytes) {
  std::string name = clean_value(text);
  // "..a" becomes "__a". For empty text or dots alone the search gives npos, so the size caps the
  // fill.
  std::fill_n(name.begin(), std::min(name.find_first_not_of('.'), name.size()), '_');
  name = cut(name, max_bytes);
  if (unicode::trim(name).empty()) return std::nullopt;
  // The added "_" can exceed the limit, so the name is cut again.
  return is_reserved_windows_name(name) ? cut("_" + name, max_bytes) : name;
}

std::string finish_extension(std::string_view extension) {
  return cut(text::replace_all(clean_value(extension), " ", ""), max_extension_bytes);
}

std::string collision_key(std::string_view name) {
  return unicode::lower(finish_name(name).value_or(""));
}

}  // namespace vorlen::import
