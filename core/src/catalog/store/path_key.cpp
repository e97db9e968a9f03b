#include "catalog/store/path_key.h"

#include <unicode/uchar.h>

#include "base/text.h"
#include "base/unicode.h"

namespace vorlen::catalog {
namespace {

// File systems fold one character to one, and keep the capital sharp s apart from the small one.
std::string simple_casefold(std::string_view name) {
  constexpr char32_t capital_sharp_s = U'\u1E9E';
  if (text::is_ascii(name)) return text::ascii_lower(name);
  std::u32string points = unicode::code_points(name);
  for (char32_t& point : points) {
    if (point == capital_sharp_s) continue;
    point = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(point), U_FOLD_CASE_DEFAULT));
  }
  return unicode::from_code_points(points);
}

}  // namespace

std::string fold_component(std::string_view name, files::NameRules rules) {
  const auto compose = [&](std::string_view text) {
    return rules.normalization_insensitive ? unicode::nfc(text) : std::string(text);
  };
  return rules.case_insensitive ? compose(simple_casefold(compose(name))) : compose(name);
}

std::optional<std::string> path_key(std::string_view rel_path,
                                    std::optional<files::NameRules> rules) {
  if (!rules) return std::nullopt;
  // No folding reaches across a slash, so the components can be folded in one piece.
  return fold_component(below_root(rel_path), *rules);
}

}  // namespace vorlen::catalog
