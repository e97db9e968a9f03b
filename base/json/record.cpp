/*
 * Reads and writes any declared struct through its table of fields, without knowing the type.
 * `locate` turns the address of the struct into that of a member, and the member's codec does the
 * rest. The keys are worked out once, in the constructor, and run parallel to `fields_`, so one
 * index serves both. Reading fills the caller's struct in place and stops at the first error, with
 * the members before it already assigned.
 */
#include "base/json/record.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"

namespace vorlen::json {
namespace {

// A given key wins and is used unchanged. Otherwise one trailing underscore goes before the case
// is changed: `type_` becomes `type`, and `image_id` becomes `imageId` in camel case.
std::string key_of(const Field& field, RecordOptions options) {
  if (!field.options.key.empty()) return std::string(field.options.key);
  std::string_view name = field.member_name;
  if (name.ends_with('_')) name.remove_suffix(1);
  return options.camel_case_keys ? text::camel_case(name) : std::string(name);
}

// Applies to objects; an array may run short only of fields that keep their default.
bool may_be_missing(const Field& field) {
  return field.codec->is_optional || field.options.keep_default;
}

}  // namespace

// `name_` is a view, so the text behind it must outlive the record; the macro passes a literal.
Record::Record(std::string_view name, RecordOptions options, std::initializer_list<Field> fields)
    : name_(name), options_(options), fields_(fields) {
  for (const Field& field : fields_) keys_.push_back(key_of(field, options));
}

Record::~Record() = default;

// Objects are handled first so that the "struct ..." text is built just for the cases that may
// need it in an error.
Status Record::read(const Value& value, void* out) const {
  if (const Object* members = value.as_object()) return read_members(*members, out);
  return read_as(fmt::format("struct {}", name_), value, out);
}

Status Record::read_as(std::string_view expected, const Value& value, void* out) const {
  if (const Object* members = value.as_object()) return read_members(*members, out);
  if (const Array* elements = value.as_array()) return read_elements(expected, *elements, out);
  return fail(invalid_type(value, expected));
}

Status Record::read_members(const Object& members, void* out) const {
  std::vector<bool> seen(fields_.size());
  for (const Member& member : members) {
    // An unknown key gives `i == keys_.size()`, which must be dealt with before `i` is used as an
    // index.
    const auto i = static_cast<std::size_t>(std::ranges::find(keys_, member.key) - keys_.begin());
    if (i == keys_.size()) {
      if (!options_.refuse_unknown) continue;
      return fail(
          unknown_field(member.key, std::vector<std::string_view>(keys_.begin(), keys_.end())));
    }
    if (seen[i]) return fail(duplicate_field(member.key));
    seen[i] = true;
    TRY(fields_[i].codec->read(member.value, fields_[i].locate(out)));
  }
  // Runs after all members are read, so an unknown, repeated or malformed one is reported first.
  // Of several missing fields, the first declared is named.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!seen[i] && !may_be_missing(fields_[i])) return fail(missing_field(keys_[i]));
  }
  return {};
}

Status Record::read_elements(std::string_view expected, const Array& elements, void* out) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i < elements.size()) {
      // Position alone decides the field. A missing tail keeps its initial values if each of its
      // fields is `defaulted`; being optional is not enough here.
      TRY(fields_[i].codec->read(elements[i], fields_[i].locate(out)));
    } else if (!fields_[i].options.keep_default) {
      return fail(too_few_elements(i, expected, fields_.size()));
    }
  }
  if (elements.size() > fields_.size())
    return fail(too_many_elements(elements.size(), fields_.size()));
  return {};
}

Value Record::write(const void* record) const {
  Object members;
  members.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // `locate` takes a mutable pointer, hence the cast; the codec receives the member as const, so
    // the record is not changed.
    Value value = fields_[i].codec->write(fields_[i].locate(const_cast<void*>(record)));
    if (value.is_null() && fields_[i].options.omit_null) continue;
    members.push_back({keys_[i], std::move(value)});
  }
  return members;
}

// `this` marks the table as the owner of the name. An empty struct is not declared as `{}`, which
// in TypeScript accepts nearly any value.
std::string Record::typescript(TypeScript& types) const {
  return types.declare(options_.exported_name.empty() ? name_ : options_.exported_name, this, [&] {
    return fields_.empty() ? "Record<string, never>" : "{ " + typescript_members(types) + "}";
  });
}

std::string Record::typescript_members(TypeScript& types) const {
  std::string members;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& field = fields_[i];
    // An input type marks whatever a reader lets be absent; otherwise the question mark is for
    // fields that the writer may leave out.
    const bool absent = field.options.omit_null || (types.input_only() && may_be_missing(field));
    members +=
        fmt::format("\"{}\"{}: {}; ", keys_[i], absent ? "?" : "", field.codec->typescript(types));
  }
  return members;
}

}  // namespace vorlen::json
