#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/for_each.h"

// Declares an `enum class` whose values travel by name: in JSON, in the catalog and in the
// interface's bindings. A value's name is its enumerator, less a trailing underscore (`auto_`).
//
//   NAMED_ENUM(Appearance, system, light, dark);
#define NAMED_ENUM(Type, ...)                                  \
  enum class Type : std::uint8_t { __VA_ARGS__ };              \
  inline const ::vorlen::NameSet& name_set(Type) {             \
    static const ::vorlen::NameSet names(#Type, #__VA_ARGS__); \
    return names;                                              \
  }                                                            \
  static_assert(true)

// The same for names that are no identifiers.
//
//   NAMED_ENUM_AS(Action, (grid_open, "grid.open"), (under_ten, "1-9"));
#define NAMED_ENUM_AS(Type, ...)                                                                 \
  enum class Type : std::uint8_t { VORLEN_FOR_MANY(VORLEN_ENUM_VALUE, __VA_ARGS__) };            \
  inline const ::vorlen::NameSet& name_set(Type) {                                               \
    static const ::vorlen::NameSet names(#Type, VORLEN_FOR_MANY(VORLEN_ENUM_NAME, __VA_ARGS__)); \
    return names;                                                                                \
  }                                                                                              \
  static_assert(true)

#define VORLEN_ENUM_VALUE(pair) VORLEN_ENUM_FIRST pair,
#define VORLEN_ENUM_NAME(pair) VORLEN_ENUM_SECOND pair ","
#define VORLEN_ENUM_FIRST(value, name) value
#define VORLEN_ENUM_SECOND(value, name) name

namespace vorlen {

// The names of one enumeration, in declaration order.
class NameSet {
 public:
  // `list` is comma-separated and, like `type_name`, must live as long as the set.
  NameSet(std::string_view type_name, std::string_view list);

  std::string_view type_name() const { return type_name_; }
  const std::vector<std::string_view>& names() const { return names_; }
  // The position of exactly this name.
  std::optional<std::size_t> find(std::string_view name) const;

 private:
  std::string_view type_name_;
  std::vector<std::string_view> names_;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E value) { name_set(value); };

template <NamedEnum E>
std::string_view name_of(E value) {
  return name_set(value).names().at(static_cast<std::size_t>(value));
}

template <NamedEnum E>
std::optional<E> from_name(std::string_view name) {
  const std::optional<std::size_t> position = name_set(E{}).find(name);
  return position ? std::optional(static_cast<E>(*position)) : std::nullopt;
}

template <NamedEnum E>
std::vector<E> all_values() {
  std::vector<E> values(name_set(E{}).names().size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
}

}  // namespace vorlen
