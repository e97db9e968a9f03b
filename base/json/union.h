#pragma once

#include <utility>
#include <variant>

#include "base/json/record.h"

// Declares how a `std::variant` crosses, with one name for each alternative. An alternative is a
// record, an empty struct (which needs no declaration) or, unless `tagged`, any other JSON type.
//
//   using Scope = std::variant<WholeLibrary, OneShoot>;
//   JSON_UNION(Scope, tagged("kind"), library, shoot);
#define JSON_UNION(Type, tagging, ...)                                                 \
  template <std::same_as<Type> Self>                                                   \
  const ::vorlen::json::Union& json_union(const Self*) {                               \
    using namespace ::vorlen::json::options;                                           \
    static const ::vorlen::json::Union table(#Type, #__VA_ARGS__, tagging,             \
                                             ::vorlen::json::alternatives_of<Self>()); \
    return table;                                                                      \
  }                                                                                    \
  static_assert(true)

namespace vorlen::json {

struct Tagging {
  enum class Style { internal, adjacent, external, none };

  Style style;
  std::string_view tag = {};
  std::string_view content = {};
};

namespace options {

// {"kind": "shoot", "id": "7"}
constexpr Tagging tagged(std::string_view tag) {
  return {Tagging::Style::internal, tag};
}
// {"kind": "shoot", "value": {"id": "7"}}
constexpr Tagging adjacent(std::string_view tag, std::string_view content) {
  return {Tagging::Style::adjacent, tag, content};
}
// {"shoot": {"id": "7"}}, and "library" for an empty alternative
inline constexpr Tagging external{Tagging::Style::external};
// {"id": "7"}; the first alternative that reads is the one
inline constexpr Tagging untagged{Tagging::Style::none};

}  // namespace options

struct TagAndRest {
  Value tag;
  Value rest;
};

// Takes the tag out of an object, or off the front of an array.
Result<TagAndRest, Error> split_tag(const Value& value, std::string_view key,
                                    std::string_view expected);

struct Alternative {
  const AnyCodec* codec;      // Null for an empty struct.
  const Record& (*record)();  // Null unless it is a record.
  void* (*emplace)(void* variant);
  const void* (*get)(const void* variant);  // Null when another alternative is held.
};

template <class Variant, std::size_t Index>
Alternative alternative() {
  using T = std::variant_alternative_t<Index, Variant>;
  Alternative result{nullptr, nullptr,
                     [](void* variant) -> void* {
                       return &static_cast<Variant*>(variant)->template emplace<Index>();
                     },
                     [](const void* variant) -> const void* {
                       return std::get_if<Index>(static_cast<const Variant*>(variant));
                     }};
  if constexpr (IsRecord<T>) result.record = record_of<T>;
  if constexpr (IsRecord<T> || !std::is_empty_v<T>) result.codec = &any_codec<T>;
  return result;
}

template <class Variant>
std::vector<Alternative> alternatives_of() {
  return []<std::size_t... Index>(std::index_sequence<Index...>) {
    return std::vector{alternative<Variant, Index>()...};
  }(std::make_index_sequence<std::variant_size_v<Variant>>());
}

// The table of one variant.
class Union {
 public:
  Union(std::string_view name, std::string_view names, Tagging tagging,
        std::vector<Alternative> alternatives);

  Status read(const Value& value, void* out) const;
  Value write(const void* variant) const;
  std::string typescript(TypeScript& types) const;

  std::string_view name_at(std::size_t index) const { return names_.names()[index]; }

 private:
  Status read_internal(const Value& value, void* out) const;
  Status read_adjacent(const Value& value, void* out) const;
  Status read_external(const Value& value, void* out) const;
  Status read_untagged(const Value& value, void* out) const;
  Status read_content(std::size_t index, const Value& content, void* out) const;
  Value write_tagged(std::size_t index, const void* held) const;
  std::string typescript_of(std::size_t index, TypeScript& types) const;

  NameSet names_;
  Tagging tagging_;
  std::vector<Alternative> alternatives_;
};

template <class T>
concept IsUnion = requires(const T* variant) { json_union(variant); };

template <IsUnion T>
struct Codec<T> {
  static const Union& table() { return json_union(static_cast<const T*>(nullptr)); }

  static Status read(const Value& value, T& out) { return table().read(value, &out); }
  static Value write(const T& value) { return table().write(&value); }
  static std::string typescript(TypeScript& types) { return table().typescript(types); }
};

// The name of the alternative that `variant` holds.
template <IsUnion T>
std::string_view tag_of(const T& variant) {
  return Codec<T>::table().name_at(variant.index());
}

}  // namespace vorlen::json
