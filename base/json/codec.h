/*
 * Converts C++ types to and from JSON values, and to TypeScript types, by specialisations of
 * `Codec` picked at compile time. Reading text parses it to a `Value`, makes a default `T` and
 * fills that in place; writing takes the opposite path through `to_value`. Containers call the
 * same functions for their elements, so they nest freely. `AnyCodec` offers the three operations
 * behind untyped pointers for tables of fields. The first error is passed up at once, and an `out`
 * given by the caller may by then be partly filled.
 */
#pragma once

#include <array>
#include <map>

#include "base/json/errors.h"
#include "base/json/typescript.h"
#include "base/named_enum.h"

namespace vorlen::json {

// How a type crosses to and from JSON. Records, unions and named enums get theirs from their
// declaration; anything else specialises this with
//
//   static Status read(const Value& value, T& out);   // May be left out if `T` is only written.
//   static Value write(const T& value);
//   static std::string typescript(TypeScript& types);
template <class T>
struct Codec;

// The `requires` test lets a type without a reader, such as `std::string_view`, still stand in a
// table of fields: `Erased<T>::read` compiles for it, and an attempt to read it fails at run time.
template <class T>
Status read_into(const Value& value, T& out) {
  if constexpr (requires { Codec<T>::read(value, out); }) {
    return Codec<T>::read(value, out);
  } else {
    return fail(Error{"a value of this type is never read"});
  }
}

// `T` must be default-constructible. The braces give members their initial values, which a reader
// may leave in place for missing keys. On failure the half-filled object is dropped.
template <class T>
Result<T, Error> from_value(const Value& value) {
  T out{};
  TRY(read_into(value, out));
  return out;
}

template <class T>
Value to_value(const T& value) {
  return Codec<T>::write(value);
}

// JSON text to a `T`, and back.
template <class T>
Result<T, Error> read(std::string_view text) {
  return from_value<T>(TRY(parse(text)));
}

template <class T>
std::string write(const T& value, Layout layout = Layout::compact) {
  return to_text(to_value(value), layout);
}

// A codec without its type, so that tables of fields are read and written by ordinary code.
struct AnyCodec {
  // The pointers must address an object of the very type the codec was made for; the casts in
  // `Erased` check nothing.
  Status (*read)(const Value& value, void* out);
  Value (*write)(const void* value);
  std::string (*typescript)(TypeScript& types);
  bool is_optional;  // A missing key reads as no value.
};

template <class T>
inline constexpr bool is_optional = false;
// Matches a plain `std::optional` only, so a member's type has to lose const and references before
// it is looked up.
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
struct Erased {
  static Status read(const Value& value, void* out) {
    return read_into(value, *static_cast<T*>(out));
  }
  static Value write(const void* value) { return to_value(*static_cast<const T*>(value)); }
  static std::string typescript(TypeScript& types) { return Codec<T>::typescript(types); }
};

// One constant object for each `T`, with static lifetime, so a field can keep its address.
template <class T>
inline constexpr AnyCodec any_codec{Erased<T>::read, Erased<T>::write, Erased<T>::typescript,
                                    is_optional<T>};

// Scalars

template <>
struct Codec<Value> {
  static Status read(const Value& value, Value& out);
  static Value write(const Value& value) { return value; }
  static std::string typescript(TypeScript&) { return "unknown"; }
};

template <>
struct Codec<bool> {
  static Status read(const Value& value, bool& out);
  static Value write(bool value) { return value; }
  static std::string typescript(TypeScript&) { return "boolean"; }
};

template <>
struct Codec<std::string> {
  static Status read(const Value& value, std::string& out);
  static Value write(const std::string& value) { return value; }
  static std::string typescript(TypeScript&) { return "string"; }
};

// A view owns no text that could be read into, so this codec only writes.
template <>
struct Codec<std::string_view> {
  static Value write(std::string_view value) { return value; }
  static std::string typescript(TypeScript&) { return "string"; }
};

template <>
struct Codec<double> {
  static Status read(const Value& value, double& out);
  static Value write(double value) { return value; }
  static std::string typescript(TypeScript&) { return "number"; }
};

Error not_an_integer(const Value& found, bool is_signed, std::size_t bits);

// `bool` is integral as well, but its full specialisation takes precedence over this one.
template <std::integral T>
struct Codec<T> {
  static Status read(const Value& value, T& out) {
    // `std::in_range` compares without wrapping, so the casts below keep the value. For a
    // `std::uint8_t`, 255 is stored while 256 fails both tests. Negative numbers are left to the
    // signed branch, where -1 fits an `int` but no unsigned type.
    if (const auto number = value.as_u64(); number && std::in_range<T>(*number)) {
      out = static_cast<T>(*number);
    } else if (const auto negative = value.as_i64(); negative && std::in_range<T>(*negative)) {
      out = static_cast<T>(*negative);
    } else {
      // The size in bytes becomes the name in the message: 4 unsigned bytes give "u32".
      return fail(not_an_integer(value, std::is_signed_v<T>, 8 * sizeof(T)));
    }
    return {};
  }
  static Value write(T value) { return value; }
  static std::string typescript(TypeScript&) { return "number"; }
};

// An id or a count that crosses as a decimal string, since the interface's numbers have 53 bits.
struct Decimal {
  std::int64_t value = 0;

  Decimal() = default;
  // Not explicit, so a plain integer can be assigned to a `Decimal`, as its own reader does.
  Decimal(std::integral auto number) : value(static_cast<std::int64_t>(number)) {}
  auto operator<=>(const Decimal&) const = default;
};

template <>
struct Codec<Decimal> {
  static Status read(const Value& value, Decimal& out);
  static Value write(Decimal number) { return std::to_string(number.value); }
  static std::string typescript(TypeScript&) { return "string"; }
};

// A `T` written already, which crosses as the text it was written as and is declared as a `T`.
template <class T>
struct WrittenAs {
  // Nothing checks that this text was written from a `T`; whoever fills it in must see to that.
  Written written;
};

template <class T>
struct Codec<WrittenAs<T>> {
  static Value write(const WrittenAs<T>& value) { return value.written; }
  static std::string typescript(TypeScript& types) { return Codec<T>::typescript(types); }
};

// Named enums

// The position in `names` of the name that `value` gives: as a string, or as {"name": null}.
Result<std::size_t, Error> read_name(const Value& value, Names names);
std::string declare_names(TypeScript& types, const NameSet& set);

// The position of a name is cast straight to `E`, so the enumerators must count up from 0 in the
// order of the names. `E{}` is passed merely to select the set by its type.
template <NamedEnum E>
struct Codec<E> {
  static Status read(const Value& value, E& out) {
    out = static_cast<E>(TRY(read_name(value, name_set(E{}).names())));
    return {};
  }
  static Value write(E value) { return name_of(value); }
  static std::string typescript(TypeScript& types) { return declare_names(types, name_set(E{})); }
};

// Containers

template <class T>
struct Codec<std::optional<T>> {
  // `reset` comes first so that null clears an earlier value. Otherwise `emplace` makes a fresh
  // `T` for the reader to fill, and it stays there, perhaps half read, if that fails.
  static Status read(const Value& value, std::optional<T>& out) {
    out.reset();
    return value.is_null() ? Status() : read_into(value, out.emplace());
  }
  static Value write(const std::optional<T>& value) { return value ? to_value(*value) : Value(); }
  static std::string typescript(TypeScript& types) {
    return Codec<T>::typescript(types) + " | null";
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(const Value& value, std::vector<T>& out) {
    const Array* elements = value.as_array();
    if (elements == nullptr) return fail(invalid_type(value, "a sequence"));
    // A member may already hold default elements; they are replaced, not added to.
    out.clear();
    for (const Value& element : *elements) out.push_back(TRY(from_value<T>(element)));
    return {};
  }
  static Value write(const std::vector<T>& values) {
    Array elements;
    elements.reserve(values.size());
    for (const T& value : values) elements.push_back(to_value(value));
    return elements;
  }
  static std::string typescript(TypeScript& types) {
    return "Array<" + Codec<T>::typescript(types) + ">";
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static Status read(const Value& value, std::array<T, N>& out) {
    const std::string expected = "an array of length " + std::to_string(N);
    const Array* elements = value.as_array();
    if (elements == nullptr) return fail(invalid_type(value, expected));
    for (std::size_t i = 0; i < N; ++i) {
      // The length is tested inside the loop, so a bad element before the end is reported first.
      // With N = 3 and two good elements, the loop stops at i = 2 with "invalid length 2, expected
      // an array of length 3".
      if (i == elements->size()) return fail(invalid_length(i, expected));
      TRY(read_into((*elements)[i], out[i]));
    }
    // Checked last because the wording of this error presumes that the first N elements were good.
    if (elements->size() > N) return fail(too_many_elements(elements->size(), N));
    return {};
  }
  static Value write(const std::array<T, N>& values) {
    // The parentheses matter: braces would make a vector holding the two iterators.
    return to_value(std::vector(values.begin(), values.end()));
  }
  static std::string typescript(TypeScript& types) {
    // For three doubles this gives `Array<number> & { length: 3 }`.
    return Codec<std::vector<T>>::typescript(types) + " & { length: " + std::to_string(N) + " }";
  }
};

template <class T, class Order>
struct Codec<std::map<std::string, T, Order>> {
  using Map = std::map<std::string, T, Order>;

  static Status read(const Value& value, Map& out) {
    const Object* members = value.as_object();
    if (members == nullptr) return fail(invalid_type(value, "a map"));
    out.clear();
    for (const Member& member : *members) {
      // An `Object` can hold the same key twice. `try_emplace` leaves the existing entry alone and
      // reports it, so the second one is refused before its value is read.
      const auto [entry, is_new] = out.try_emplace(member.key);
      if (!is_new) return fail(duplicate_field(member.key));
      TRY(read_into(member.value, entry->second));
    }
    return {};
  }
  static Value write(const Map& values) {
    Object members;
    // Members come out in the map's order, not in the order in which they were read.
    for (const auto& [key, value] : values) members.push_back({key, to_value(value)});
    return members;
  }
  static std::string typescript(TypeScript& types) {
    // `Partial` makes a lookup yield a possibly undefined value, since no particular key is
    // promised.
    return "Partial<Record<string, " + Codec<T>::typescript(types) + ">>";
  }
};

}  // namespace vorlen::json
