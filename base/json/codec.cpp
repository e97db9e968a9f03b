/*
 * Reads scalars and enum names from a `Value` for the codec templates, and words their refusals. A
 * reader asks the value for the one kind it takes; on a mismatch it fails and leaves `out` as it
 * was. `Decimal` builds on the string reader, and enums go through `read_name`, which yields a
 * position that the template casts to the enum.
 */
#include "base/json/codec.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"

namespace vorlen::json {
namespace {

// The index counts from 0 in the order of `names`: of "1-9" and "10.up", the second gives 1.
Result<std::size_t, Error> position_of(std::string_view name, Names names) {
  const auto found = std::ranges::find(names, name);
  if (found == names.end()) return fail(unknown_variant(name, names));
  return static_cast<std::size_t>(found - names.begin());
}

}  // namespace

Status Codec<Value>::read(const Value& value, Value& out) {
  out = value;
  return {};
}

Status Codec<bool>::read(const Value& value, bool& out) {
  const std::optional<bool> flag = value.as_bool();
  if (!flag) return fail(invalid_type(value, "a boolean"));
  out = *flag;
  return {};
}

Status Codec<std::string>::read(const Value& value, std::string& out) {
  const std::string* text = value.as_string();
  if (text == nullptr) return fail(invalid_type(value, "a string"));
  out = *text;
  return {};
}

// A whole number such as `1` is taken too, not just `1.0`.
Status Codec<double>::read(const Value& value, double& out) {
  const std::optional<double> number = value.as_double();
  if (!number) return fail(invalid_type(value, "f64"));
  out = *number;
  return {};
}

// In the words that the interface has always been given for these.
std::string_view decimal_failure(std::string_view text) {
  // Reached once parsing has failed, so text that is all digits can only be out of range, and its
  // sign tells at which end. One sign is stripped: "+-1" leaves "-1", which is an invalid digit,
  // not a number too small.
  if (text.empty()) return "cannot parse integer from empty string";
  const bool is_negative = text.starts_with('-');
  const std::string_view digits = is_negative || text.starts_with('+') ? text.substr(1) : text;
  if (!text::is_decimal(digits)) return "invalid digit found in string";
  return is_negative ? "number too small to fit in target type"
                     : "number too large to fit in target type";
}

Status Codec<Decimal>::read(const Value& value, Decimal& out) {
  const std::string text = TRY(from_value<std::string>(value));
  const auto number = text::parse_integer<std::int64_t>(text);
  if (!number) return fail(Error{std::string(decimal_failure(text))});
  out = *number;
  return {};
}

// A whole number is the right type with a wrong value: for u32, 4294967296 is an invalid value but
// 5.0 an invalid type. The optionals are tested for presence, so 0 counts as whole.
Error not_an_integer(const Value& found, bool is_signed, std::size_t bits) {
  const std::string expected = fmt::format("{}{}", is_signed ? 'i' : 'u', bits);
  const bool whole = found.as_u64() || found.as_i64();
  return whole ? invalid_value(found, expected) : invalid_type(found, expected);
}

// The size is checked before `front()`, which needs a member. The name is looked up before its
// value is tested, so an unknown name is the error reported when both are wrong.
Result<std::size_t, Error> read_name(const Value& value, Names names) {
  if (const std::string* name = value.as_string()) return position_of(*name, names);
  const Object* members = value.as_object();
  if (members == nullptr) return fail(invalid_type(value, "string or map"));
  if (members->size() != 1) return fail(invalid_value(value, "map with a single key"));
  const Member& only = members->front();
  const std::size_t position = TRY(position_of(only.key, names));
  if (!only.value.is_null()) return fail(invalid_type(only.value, "unit"));
  return position;
}

// The address of `set` identifies the owner of the declared name. The separator closes one quote
// and opens the next, so the lambda adds just the outermost pair.
std::string declare_names(TypeScript& types, const NameSet& set) {
  return types.declare(set.type_name(), &set,
                       [&] { return '"' + text::join(set.names(), "\" | \"") + '"'; });
}

}  // namespace vorlen::json
