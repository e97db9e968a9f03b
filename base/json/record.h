#pragma once

#include <initializer_list>

#include "base/for_each.h"
#include "base/json/codec.h"

// Declares a struct's fields once; its reader, writer and TypeScript type follow. It stands after
// the struct, in the same namespace. Keys are written in the order given, a repeated key is
// refused, an unknown one is ignored, and an `optional` that is missing or null has no value.
//
//   JSON_RECORD(ShootRenameRequest, shoot_id, name);
//   JSON_RECORD_WITH(Recipe, strict | camel_case, long_edge, (quality, defaulted), (kind,
//   key("type")));
#define JSON_RECORD(Type, ...) JSON_RECORD_WITH(Type, ::vorlen::json::RecordOptions(), __VA_ARGS__)

// The table is a template so that only the files that use it pay for compiling it.
#define JSON_RECORD_WITH(Type, record_options, ...)                                                \
  template <std::same_as<Type> Self>                                                               \
  const ::vorlen::json::Record& json_record(const Self*) {                                         \
    using namespace ::vorlen::json::options;                                                       \
    static const ::vorlen::json::Record record(#Type, record_options,                              \
                                               {VORLEN_FOR_EACH(VORLEN_JSON_ENTRY, __VA_ARGS__)}); \
    return record;                                                                                 \
  }                                                                                                \
  static_assert(true)

#define VORLEN_JSON_ENTRY(entry) VORLEN_APPLY(VORLEN_JSON_FIELD, VORLEN_UNWRAP(entry))
#define VORLEN_JSON_FIELD(member, ...) \
  ::vorlen::json::field<Self, &Self::member>(#member __VA_OPT__(, ) __VA_ARGS__),

namespace vorlen::json {

struct RecordOptions {
  bool refuse_unknown = false;
  bool camel_case_keys = false;
  std::string_view exported_name = {};

  constexpr RecordOptions operator|(RecordOptions other) const {
    return {refuse_unknown || other.refuse_unknown, camel_case_keys || other.camel_case_keys,
            exported_name.empty() ? other.exported_name : exported_name};
  }
};

struct FieldOptions {
  std::string_view key = {};
  bool keep_default = false;
  bool omit_null = false;

  constexpr FieldOptions operator|(FieldOptions other) const {
    return {key.empty() ? other.key : key, keep_default || other.keep_default,
            omit_null || other.omit_null};
  }
};

// The words that a declaration can use, joined by `|`.
namespace options {

// An unknown key is refused.
inline constexpr RecordOptions strict{.refuse_unknown = true};
inline constexpr RecordOptions camel_case{.camel_case_keys = true};
// The name in the interface's bindings, where the struct's own would clash.
constexpr RecordOptions exported_as(std::string_view name) {
  return {.exported_name = name};
}

// A missing key leaves the member as the struct initialises it.
inline constexpr FieldOptions defaulted{.keep_default = true};
// An `optional` without a value is left out instead of written as null.
inline constexpr FieldOptions omit_none{.omit_null = true};
// The key, where it is not the member's name less a trailing underscore.
constexpr FieldOptions key(std::string_view name) {
  return {.key = name};
}

}  // namespace options

struct Field {
  std::string_view member_name;
  FieldOptions options;
  const AnyCodec* codec;
  void* (*locate)(void* record);
};

template <class T, auto Member>
constexpr Field field(std::string_view name, FieldOptions options = {}) {
  using Type = std::remove_cvref_t<decltype(std::declval<T>().*Member)>;
  return {name, options, &any_codec<Type>,
          [](void* record) -> void* { return &(static_cast<T*>(record)->*Member); }};
}

// The table of one struct. It reads an object, or an array of the values in declared order.
class Record {
 public:
  Record(std::string_view name, RecordOptions options, std::initializer_list<Field> fields);
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record();

  std::string_view name() const { return name_; }

  Status read(const Value& value, void* out) const;
  // The same where errors should call the record `expected` and not "struct <name>".
  Status read_as(std::string_view expected, const Value& value, void* out) const;
  Value write(const void* record) const;

  std::string typescript(TypeScript& types) const;
  // "a: string; b: number; ", to go between braces.
  std::string typescript_members(TypeScript& types) const;

 private:
  Status read_members(const Object& members, void* out) const;
  Status read_elements(std::string_view expected, const Array& elements, void* out) const;

  std::string_view name_;
  RecordOptions options_;
  std::vector<Field> fields_;
  std::vector<std::string> keys_;
};

template <class T>
concept IsRecord = requires(const T* record) { json_record(record); };

template <IsRecord T>
const Record& record_of() {
  return json_record(static_cast<const T*>(nullptr));
}

template <IsRecord T>
struct Codec<T> {
  static Status read(const Value& value, T& out) { return record_of<T>().read(value, &out); }
  static Value write(const T& value) { return record_of<T>().write(&value); }
  static std::string typescript(TypeScript& types) { return record_of<T>().typescript(types); }
};

}  // namespace vorlen::json
