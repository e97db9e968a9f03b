/*
 * Parses semantic versions and orders them. Parsing peels the suffixes off the end of the text,
 * first build and then pre-release, and checks what is left as three numbers. Both orders compare
 * the dot-separated identifiers one by one, and release_order turns to build metadata only when
 * precedence finds a tie.
 */
#include "base/semver.h"

#include <algorithm>

#include "base/text.h"

namespace vorlen {
namespace {

bool is_identifier(std::string_view word) {
  return !word.empty() &&
         std::ranges::all_of(word, [](char c) { return text::is_alnum(c) || c == '-'; });
}

bool has_leading_zero(std::string_view word) {
  return word.size() > 1 && word.front() == '0' && text::is_decimal(word);
}

// Cuts off what follows the first `mark` and answers its dot-separated words.
std::vector<std::string_view> take_suffix(std::string_view& text, char mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return {};
  // The old text gives the words while the caller's view shrinks: "1.0.0-a.b" becomes "1.0.0" and
  // yields "a" and "b".
  return text::split(std::exchange(text, text.substr(0, at)).substr(at + 1), '.');
}

// Numbers compare by value, and come before words.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  // A number ranks by its digit count, which is enough without leading zeros: "9" has 1 and "13"
  // has 2. A word ranks above any number, and equal ranks compare as text.
  const auto rank = [](const std::string& word) {
    return text::is_decimal(word) ? word.size() : std::string::npos;
  };
  return rank(a) != rank(b) ? rank(a) <=> rank(b) : a <=> b;
}

// Build identifiers may have leading zeros, which do not change their value.
std::strong_ordering compare_build_identifiers(const std::string& a, const std::string& b) {
  if (!text::is_decimal(a) || !text::is_decimal(b)) return compare_identifiers(a, b);
  const auto value = [](std::string_view digits) {
    // "007" becomes "7". Zeros alone give npos, which min cuts to the length, so "00" becomes
    // empty and is the smallest value.
    return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  };
  const std::string_view x = value(a);
  const std::string_view y = value(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  if (x != y) return x <=> y;
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // Build goes first because it may contain hyphens: "1.0.0+a-b" has no pre-release.
  const auto build = take_suffix(text, '+');
  const auto pre_release = take_suffix(text, '-');
  const auto numbers = text::split(text, '.');
  Version version{.pre_release = {pre_release.begin(), pre_release.end()},
                  .build = {build.begin(), build.end()}};
  if (numbers.size() != version.numbers.size() || !std::ranges::all_of(build, is_identifier) ||
      !std::ranges::all_of(pre_release, is_identifier) ||
      std::ranges::any_of(pre_release, has_leading_zero)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto number = text::parse_integer<std::uint64_t>(numbers[i]);
    if (!number || has_leading_zero(numbers[i])) return std::nullopt;
    version.numbers[i] = *number;
  }
  return version;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (numbers != other.numbers) return numbers <=> other.numbers;
  // False sorts before true, so the side that has a pre-release is the lesser.
  if (pre_release.empty() || other.pre_release.empty())
    return pre_release.empty() <=> other.pre_release.empty();
  // When one list is the start of the other, the shorter comes first: "beta" before "beta.9".
  return std::lexicographical_compare_three_way(pre_release.begin(), pre_release.end(),
                                                other.pre_release.begin(), other.pre_release.end(),
                                                compare_identifiers);
}

std::strong_ordering release_order(const Version& a, const Version& b) {
  if (const auto order = a <=> b; order != 0) return order;
  // The operands are swapped here, so that the version without build metadata comes first.
  if (a.build.empty() || b.build.empty()) return b.build.empty() <=> a.build.empty();
  return std::lexicographical_compare_three_way(a.build.begin(), a.build.end(), b.build.begin(),
                                                b.build.end(), compare_build_identifiers);
}

}  // namespace vorlen
