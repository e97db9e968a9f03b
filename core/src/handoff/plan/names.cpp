/*
 * Makes file names from a naming choice and keeps track of the destinations taken. A name is
 * rendered from the template, then sanitized as a whole, so that forbidden characters from a stem
 * or shoot are caught too. Templates can be checked beforehand without a real photo. Finished
 * names are folded into keys, and these are reserved in groups.
 */
#include "handoff/plan/names.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "catalog/store/path_key.h"

namespace vorlen::handoff {
namespace {

// The width is a minimum: with four digits, 7 gives 0007 and 12345 stays whole.
std::string padded(std::uint64_t number, int digits) {
  return fmt::format("{:0{}}", number, digits);
}

NameResult<std::string> token_value(std::string_view token, std::string_view stem,
                                    const Photo& photo) {
  if (token == "original") return std::string(stem);
  if (token == "shoot") return photo.shoot;
  if (token == "YYYY-MM-DD") return photo.date;
  if (token == "seq") return padded(photo.sequence, 4);
  return fail(NameError::bad_template);
}

bool is_forbidden(char32_t point) {
  return unicode::is_control(point) || std::u32string_view(U"\"*/:<>?\\|").contains(point);
}

bool is_windows_device(std::string_view name) {
  // Windows reserves a device name with any extension, so only the part before the first dot
  // counts: "con.tar.gz" is refused, "COM10" is not.
  const std::string stem = text::ascii_upper(unicode::trim(name.substr(0, name.find('.'))));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string_view message_of(NameError error) {
  switch (error) {
    case NameError::empty: return "name is empty after sanitizing";
    case NameError::reserved: return "name is reserved on Windows";
    case NameError::too_long: return "name is too long";
    case NameError::bad_template: return "unknown or unterminated token in naming template";
  }
  std::unreachable();
}

NameResult<void> validate(const Naming& naming) {
  if (const auto* pattern = std::get_if<NameTemplate>(&naming)) {
    // Rendered only for its errors. Whether the name is empty, reserved or too long depends on the
    // real photo and shows in base_name().
    TRY(render_template(*pattern, "x", Photo()));
  }
  const auto* sequence = std::get_if<Sequence>(&naming);
  if (sequence != nullptr && (sequence->digits < 1 || sequence->digits > 12)) {
    return fail(NameError::bad_template);
  }
  return {};
}

NameResult<std::string> base_name(const Naming& naming, std::string_view stem, const Photo& photo) {
  if (const auto* pattern = std::get_if<NameTemplate>(&naming)) {
    return sanitize_component(TRY(render_template(*pattern, stem, photo)));
  }
  if (const auto* sequence = std::get_if<Sequence>(&naming)) {
    // Digits need no sanitizing. Their number must have passed validate(), as fmt throws on a
    // negative width.
    return padded(photo.sequence, sequence->digits);
  }
  return sanitize_component(stem);
}

NameResult<std::string> render_template(std::string_view pattern, std::string_view stem,
                                        const Photo& photo) {
  std::string rendered;
  for (std::size_t open = 0; (open = pattern.find_first_of("{}")) != std::string_view::npos;) {
    const std::size_t close = pattern.find('}', open);
    // A "}" with no "{" before it is found as both open and close. Inserted values are not scanned
    // again, so braces in a stem stay as they are. With shoot "Lake" and sequence 7,
    // "{shoot}_{seq}" gives "Lake_0007".
    if (close == open || close == std::string_view::npos) return fail(NameError::bad_template);
    rendered += pattern.substr(0, open);
    rendered += TRY(token_value(pattern.substr(open + 1, close - open - 1), stem, photo));
    pattern.remove_prefix(close + 1);
  }
  return rendered += pattern;
}

NameResult<std::string> sanitize_component(std::string_view text, std::size_t max_bytes) {
  std::u32string points = unicode::code_points(text);
  std::ranges::replace_if(points, is_forbidden, U'_');
  points.erase(points.begin(), std::ranges::find_if_not(points, unicode::is_whitespace));
  // Windows drops trailing dots and spaces. If nothing else is left, npos + 1 is 0 and everything
  // is erased. " a:b. " becomes "a_b".
  points.erase(points.find_last_not_of(U". ") + 1);

  std::string name = unicode::from_code_points(points);
  if (name.empty()) return fail(NameError::empty);
  // Checked after the trimming, which can itself lay a device name bare, as in "CON.". The limit
  // below counts bytes, not characters, and a longer name is refused, not cut.
  if (is_windows_device(name)) return fail(NameError::reserved);
  if (name.size() > max_bytes) return fail(NameError::too_long);
  return name;
}

bool is_printable(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && unicode::is_valid(text) &&
         std::ranges::none_of(unicode::code_points(text), unicode::is_control);
}

bool is_output_name(std::string_view name, Placement placement) {
  if (placement == Placement::beside_original) {
    return is_printable(name, 255) && files::is_component(name);
  }
  // Holds only for a name that sanitizing would leave unchanged.
  return sanitize_component(name, max_name_bytes).ok() == name;
}

std::string dest_key(std::optional<std::uint64_t> folder, std::string_view name, NameRules rules) {
  std::string folded = catalog::fold_component(name, rules);
  // The NUL keeps folder 1 with "2a" apart from folder 12 with "a".
  return folder ? std::to_string(*folder) + '\0' + folded : folded;
}

bool NameReservations::reserve_all(std::vector<std::string> keys) {
  // Keys already taken are no failure and use no capacity, so a caller that must avoid them has to
  // ask first. Duplicates in `keys` count once, and if the new ones do not all fit, none is
  // reserved.
  std::erase_if(keys, [this](const std::string& key) { return is_taken(key); });
  std::unordered_set fresh(std::move_iterator(keys.begin()), std::move_iterator(keys.end()));
  if (keys_.size() + fresh.size() > capacity_) return false;
  keys_.merge(fresh);
  return true;
}

}  // namespace vorlen::handoff
