#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace vorlen::json {

struct Error {
  std::string message;
};

class Value;
struct Member;
using Array = std::vector<Value>;
// Members keep their order, and a repeated key stays, so that a reader can refuse it.
using Object = std::vector<Member>;

// A value written once as compact text, which `to_text` copies as it stands: for an answer whose
// parts mostly stay as they were, so that only the parts that changed are written again. It reads
// as none of the other kinds, equals only the same text, and `sorted` leaves it as it is.
// Its copies share the one text.
class Written {
 public:
  Written();
  explicit Written(const Value& value);

  const std::string& text() const { return *text_; }
  bool operator==(const Written& other) const { return text() == other.text(); }

 private:
  std::shared_ptr<const std::string> text_;
};

// Any JSON value. Integers are exact over the whole of both 64-bit ranges.
class Value {
 public:
  // A signed number is held only when it is negative.
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object, Written>;

  Value();
  Value(std::nullptr_t);
  template <std::same_as<bool> Bool>
  Value(Bool flag);
  template <std::integral Integer>
    requires(!std::same_as<Integer, bool>)
  Value(Integer number);
  Value(double number);
  Value(std::string text);
  Value(std::string_view text);
  Value(const char* text);
  Value(Array elements);
  Value(Object members);
  Value(Written text);

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  const Data& data() const { return data_; }

  // Each gives nothing when the value is of another kind or does not fit.
  bool is_null() const { return data_.index() == 0; }
  std::optional<bool> as_bool() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<double> as_double() const;  // Of any number.
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }
  const Written* as_written() const { return std::get_if<Written>(&data_); }

  // The first member of that name, if this is an object that has one.
  const Value* find(std::string_view key) const;
  // A member or element; null when there is none.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](std::size_t index) const;

  bool operator==(const Value&) const;

 private:
  Data data_;
};

struct Member {
  std::string key;
  Value value;

  bool operator==(const Member&) const = default;
};

// Out of the class, since they need `Member` to be complete.
template <std::same_as<bool> Bool>
Value::Value(Bool flag) : data_(flag) {}

template <std::integral Integer>
  requires(!std::same_as<Integer, bool>)
Value::Value(Integer number) : data_(static_cast<std::uint64_t>(number)) {
  if (std::cmp_less(number, 0)) data_.emplace<std::int64_t>(static_cast<std::int64_t>(number));
}

Result<Value, Error> parse(std::string_view text);
// The same for text that holds secrets: no copy of it is left in the memory that parsing frees,
// though the value's own texts are the caller's to wipe.
Result<Value, Error> parse_secret(std::string_view text);

enum class Layout { compact, pretty };

// Always valid JSON: malformed UTF-8 becomes U+FFFD, and a number that is not finite null.
// Doubles take the shortest form that reads back the same.
std::string to_text(const Value& value, Layout layout = Layout::compact);
// Compact, in a buffer made big enough at once: text that holds a secret leaves no copy of it
// behind as it grows, and the caller wipes the one that it gets.
std::string to_text_at_once(const Value& value);

// `value` with the keys of every object in byte order. Of repeated keys the last one stays.
Value sorted(Value value);

}  // namespace vorlen::json
