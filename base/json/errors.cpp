/*
 * Formats the messages with which readers refuse a value. Each message joins what was found, as
 * `describe` puts it, with what was expected, as the caller or `list_of` puts it. The functions
 * just build an `Error`; the caller decides to return it. The tests compare many of these texts
 * word for word.
 */
#include "base/json/errors.h"

#include <fmt/core.h>

#include "base/text.h"

namespace vorlen::json {
namespace {

// Expects at least one name. The separator carries the inner backquotes, so three names give "one
// of `a`, `b`, `c`".
std::string list_of(Names names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  return fmt::format("one of `{}`", text::join(names, "`, `"));
}

std::string count_of_elements(std::size_t count) {
  return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

}  // namespace

std::string describe(const Value& value) {
  if (value.is_null()) return "null";
  if (value.as_array() != nullptr) return "sequence";
  if (value.as_object() != nullptr) return "map";
  if (value.as_string() != nullptr) return "string " + to_text(value);
  if (value.as_bool()) return fmt::format("boolean `{}`", to_text(value));
  // What gets past the kinds above is described as a number. -1 has no unsigned form but a signed
  // one, so it is an "integer"; 5.0 has neither and is "floating point".
  const bool whole = value.as_u64() || value.as_i64();
  return fmt::format("{} `{}`", whole ? "integer" : "floating point", to_text(value));
}

Error invalid_type(const Value& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected)};
}

Error invalid_value(const Value& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected)};
}

Error invalid_length(std::size_t found, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", found, expected)};
}

// Four elements where three are wanted give "invalid length 4, expected 3 elements in sequence".
Error too_many_elements(std::size_t found, std::size_t wanted) {
  return invalid_length(found, count_of_elements(wanted) + " in sequence");
}

Error too_few_elements(std::size_t found, std::string_view record, std::size_t wanted) {
  return invalid_length(found, fmt::format("{} with {}", record, count_of_elements(wanted)));
}

Error unknown_field(std::string_view key, Names known) {
  // Handled apart because `list_of` has no wording for an empty list.
  if (known.empty()) return {fmt::format("unknown field `{}`, there are no fields", key)};
  return {fmt::format("unknown field `{}`, expected {}", key, list_of(known))};
}

Error missing_field(std::string_view key) {
  return {fmt::format("missing field `{}`", key)};
}

Error duplicate_field(std::string_view key) {
  return {fmt::format("duplicate field `{}`", key)};
}

Error unknown_variant(std::string_view name, Names known) {
  return {fmt::format("unknown variant `{}`, expected {}", name, list_of(known))};
}

}  // namespace vorlen::json
