/*
 * Implements the JSON value as a variant whose accessors give nothing for a kind they do not
 * cover, so callers can probe without checking first. Lookups by key or index fall back to one
 * shared null, so they can be chained: value["a"]["b"] is null when "a" is missing. The numeric
 * accessors rely on the split made at construction, where negative integers are held signed and
 * the others unsigned.
 */
#include "base/json/value.h"

#include <map>

namespace vorlen::json {
namespace {

const Value& null_value() {
  static const Value null;
  return null;
}

}  // namespace

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(double number) : data_(number) {}
Value::Value(std::string text) : data_(std::move(text)) {}
Value::Value(std::string_view text) : data_(std::string(text)) {}
// Without this overload a literal would convert equally well to std::string and std::string_view,
// and the call would be ambiguous.
Value::Value(const char* text) : data_(std::string(text)) {}
Value::Value(Array elements) : data_(std::move(elements)) {}
Value::Value(Object members) : data_(std::move(members)) {}
Value::Value(Written text) : data_(std::move(text)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

std::optional<bool> Value::as_bool() const {
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* number = std::get_if<std::uint64_t>(&data_)) return *number;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* negative = std::get_if<std::int64_t>(&data_)) return *negative;
  const std::optional<std::uint64_t> number = as_u64();
  // 9223372036854775808 is one past the signed range, so it gives nothing here but still reads
  // through as_u64.
  if (!number || !std::in_range<std::int64_t>(*number)) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<double> Value::as_double() const {
  if (const auto* number = std::get_if<double>(&data_)) return *number;
  // Rounds beyond 2^53: 9007199254740993 becomes 9007199254740992.
  if (const auto number = as_u64()) return static_cast<double>(*number);
  if (const auto number = as_i64()) return static_cast<double>(*number);
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  if (const Object* members = as_object()) {
    for (const Member& member : *members) {
      if (member.key == key) return &member.value;
    }
  }
  return nullptr;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* member = find(key);
  return member != nullptr ? *member : null_value();
}

const Value& Value::operator[](std::size_t index) const {
  const Array* elements = as_array();
  return elements != nullptr && index < elements->size() ? (*elements)[index] : null_value();
}

// Compares the kind first, so 1 and 1.0 differ, as do objects with the same members in another
// order.
bool Value::operator==(const Value&) const = default;

// Holds the text "null" instead of no text, since text() dereferences the pointer unchecked.
Written::Written() : Written(Value()) {}
Written::Written(const Value& value) : text_(std::make_shared<const std::string>(to_text(value))) {}

Value sorted(Value value) {
  if (Array* elements = value.as_array()) {
    for (Value& element : *elements) element = sorted(std::move(element));
  } else if (Object* members = value.as_object()) {
    std::map<std::string, Value> by_key;
    // Assignment overwrites an earlier entry: {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
    for (Member& member : *members) by_key[std::move(member.key)] = sorted(std::move(member.value));
    members->clear();
    for (auto& [key, member] : by_key) members->push_back({key, std::move(member)});
  }
  return value;
}

}  // namespace vorlen::json
