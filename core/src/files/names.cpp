/*
 * Makes and recognises random, temporary and numbered file names and takes relative paths apart,
 * working on text alone. The functions that make a name and those that test it share a prefix and
 * a digit count, so they must change together. `split` checks a path before it uses `dir_of` and
 * `name_of`, which check nothing themselves.
 */
#include "files/names.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "files/dir.h"

namespace vorlen::files {
namespace {

constexpr std::size_t random_name_digits = 16;
constexpr std::size_t max_name_bytes = 255;

std::string temp_prefix(std::string_view tag) {
  return fmt::format(".vorlen-partial-{}-", tag);
}

}  // namespace

std::string random_name() {
  // Each byte gives two digits, so 8 bytes fill a name of 16.
  std::array<std::uint8_t, random_name_digits / 2> bytes{};
  fill_random(bytes);
  return text::to_hex(bytes);
}

bool is_random_name(std::string_view name, std::string_view prefix, std::size_t digits) {
  return name.starts_with(prefix) && name.size() == prefix.size() + digits &&
         text::from_hex(name.substr(prefix.size()));
}

std::string temp_name(std::string_view tag) {
  return temp_prefix(tag) + random_name();
}

bool is_temp_name(std::string_view name, std::string_view tag) {
  const std::string prefix = temp_prefix(tag);
  // Unlike `is_random_name`, this takes upper-case digits and a tail of more than 16.
  return name.starts_with(prefix) && name.size() >= prefix.size() + random_name_digits &&
         std::ranges::all_of(text::ascii_lower(name.substr(prefix.size())), text::is_lower_hex);
}

std::string with_suffix(std::string_view name, std::uint32_t number) {
  const std::size_t dot = name.rfind('.');
  // A dot at the very start or end begins no extension, so the number goes last.
  const bool has_extension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string ending = fmt::format("_{}{}", number, name.substr(stem.size()));
  // "_2.CR3" takes 6 bytes and leaves 249 for the stem. The `min` keeps the subtraction from
  // wrapping when the ending is over the limit.
  const std::size_t room = max_name_bytes - std::min(ending.size(), max_name_bytes);
  return std::string(unicode::truncate(stem, room)) + ending;
}

std::uint32_t suffix_number(std::string_view name) {
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos) return 1;
  std::string_view digits = name.substr(underscore + 1);
  digits = digits.substr(0, std::ranges::find_if_not(digits, text::is_digit) - digits.begin());
  // No digits, or a number too large for 32 bits, counts as 1.
  return text::parse_integer<std::uint32_t>(digits).value_or(1);
}

IoResult<SplitPath> split(std::string_view path) {
  if (path.empty() || path.contains('\\') ||
      !std::ranges::all_of(text::split(path, '/'), is_component)) {
    return fail(IoError{IoErrorKind::invalid_input, "not a plain relative path"});
  }
  // Both parts are views into `path`, whose text must outlive them.
  return SplitPath{dir_of(path), name_of(path)};
}

std::string join(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

std::string_view dir_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  // Without a slash, `npos + 1` wraps to 0 and the whole path is the name.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace vorlen::files
