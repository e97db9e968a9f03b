/*
 * Reads, writes and describes a std::variant through a table with one entry for each alternative,
 * whose index also selects its name. Reading finds the index in the way the tagging style asks
 * for, then read_content emplaces that alternative in the caller's variant and fills it. Writing
 * goes the other way: the entry whose get finds its alternative supplies the content, and
 * write_tagged wraps it. typescript_of describes the shapes that write_tagged produces, so a
 * change to one style touches reader, writer and description together.
 */
#include "base/json/union.h"

#include <fmt/core.h>

#include <algorithm>
#include <stdexcept>

#include "base/text.h"

namespace vorlen::json {

using Style = Tagging::Style;

Result<TagAndRest, Error> split_tag(const Value& value, std::string_view key,
                                    std::string_view expected) {
  // In an array the tag is known by its position: ["shoot", "7"] splits into "shoot" and ["7"].
  if (const Array* elements = value.as_array()) {
    if (elements->empty()) return fail(missing_field(key));
    return TagAndRest{elements->front(), Array(elements->begin() + 1, elements->end())};
  }
  if (value.as_object() == nullptr) return fail(invalid_type(value, expected));
  Object rest = *value.as_object();
  // Erasing also counts the matches, so a key given twice is refused instead of one being picked.
  // The tag is then taken from the untouched value, since rest has lost it.
  const std::size_t tags =
      std::erase_if(rest, [&](const Member& member) { return member.key == key; });
  if (tags != 1) return fail(tags == 0 ? missing_field(key) : duplicate_field(key));
  return TagAndRest{value[key], std::move(rest)};
}

Union::Union(std::string_view name, std::string_view names, Tagging tagging,
             std::vector<Alternative> alternatives)
    : names_(name, names), tagging_(tagging), alternatives_(std::move(alternatives)) {
  // Names and alternatives are matched by index alone, so a missing name would shift or overrun
  // the lookup.
  if (names_.names().size() != alternatives_.size()) {
    throw std::logic_error(fmt::format("{} needs one name for each alternative", name));
  }
}

Status Union::read(const Value& value, void* out) const {
  switch (tagging_.style) {
    case Style::internal: return read_internal(value, out);
    case Style::adjacent: return read_adjacent(value, out);
    case Style::external: return read_external(value, out);
    case Style::none: return read_untagged(value, out);
  }
  std::unreachable();
}

Status Union::read_internal(const Value& value, void* out) const {
  const std::string expected = fmt::format("internally tagged enum {}", names_.type_name());
  const TagAndRest parts = TRY(split_tag(value, tagging_.tag, expected));
  if (parts.tag.as_string() == nullptr) return fail(invalid_type(parts.tag, "variant identifier"));
  const std::size_t index = TRY(read_name(parts.tag, names_.names()));
  // An empty alternative gets null instead of the leftover members, so {"kind": "library", "x": 1}
  // still reads.
  return read_content(index, alternatives_[index].codec != nullptr ? parts.rest : Value(), out);
}

Status Union::read_adjacent(const Value& value, void* out) const {
  const std::string expected = fmt::format("adjacently tagged enum {}", names_.type_name());
  const TagAndRest parts = TRY(split_tag(value, tagging_.tag, expected));
  const std::size_t index = TRY(read_name(parts.tag, names_.names()));
  const AnyCodec* codec = alternatives_[index].codec;
  const bool may_be_missing = codec == nullptr || codec->is_optional;
  // An array must hold exactly the tag and the content, even for an empty alternative. Only the
  // object form may leave the content out.
  if (const Array* elements = value.as_array(); elements != nullptr && elements->size() != 2) {
    return fail(invalid_length(elements->size(), expected));
  }
  if (may_be_missing && value.as_object() != nullptr && value.find(tagging_.content) == nullptr) {
    return read_content(index, Value(), out);
  }
  return read_content(index, TRY(split_tag(parts.rest, tagging_.content, expected)).tag, out);
}

Status Union::read_external(const Value& value, void* out) const {
  const Object* members = value.as_object();
  // One member means a name and its content. Anything else is tried as a bare name with null
  // content, such as "library".
  if (members != nullptr && members->size() == 1) {
    const Member& only = members->front();
    return read_content(TRY(read_name(only.key, names_.names())), only.value, out);
  }
  return read_content(TRY(read_name(value, names_.names())), Value(), out);
}

Status Union::read_untagged(const Value& value, void* out) const {
  for (std::size_t index = 0; index < alternatives_.size(); ++index) {
    // Each attempt emplaces its alternative, so when none reads, out is left holding the last one
    // tried. The errors of the single attempts are dropped.
    if (read_content(index, value, out)) return {};
  }
  return fail(
      Error{fmt::format("data did not match any variant of untagged enum {}", names_.type_name())});
}

Status Union::read_content(std::size_t index, const Value& content, void* out) const {
  const Alternative& chosen = alternatives_[index];
  // Replaces what the variant held before anything is read, so a failed read does not keep the old
  // value.
  void* held = chosen.emplace(out);
  // A record has a codec as well, so this test comes first; otherwise its errors would not get the
  // variant's name.
  if (chosen.record != nullptr) {
    const std::string expected =
        fmt::format("struct variant {}::{}", names_.type_name(), text::pascal_case(name_at(index)));
    return chosen.record().read_as(expected, content, held);
  }
  if (chosen.codec != nullptr) return chosen.codec->read(content, held);
  if (!content.is_null()) return fail(invalid_type(content, "unit"));
  return {};
}

Value Union::write(const void* variant) const {
  for (std::size_t index = 0; index < alternatives_.size(); ++index) {
    if (const void* held = alternatives_[index].get(variant)) return write_tagged(index, held);
  }
  // Reached when the variant holds no alternative at all, being valueless after an exception.
  return nullptr;
}

Value Union::write_tagged(std::size_t index, const void* held) const {
  const AnyCodec* codec = alternatives_[index].codec;
  Value content = codec != nullptr ? codec->write(held) : Value();
  const std::string name(name_at(index));
  if (tagging_.style == Style::none) return content;
  if (tagging_.style == Style::external) {
    return codec != nullptr ? Value(Object{{name, std::move(content)}}) : Value(name);
  }
  // The tag goes in before the content. An empty alternative adds nothing to it, which gives
  // {"kind": "library"} in both the internal and the adjacent style.
  Object members{{std::string(tagging_.tag), name}};
  if (tagging_.style == Style::adjacent) {
    if (codec != nullptr) members.push_back({std::string(tagging_.content), std::move(content)});
  } else if (Object* fields = content.as_object()) {
    std::ranges::move(*fields, std::back_inserter(members));
  }
  return members;
}

std::string Union::typescript(TypeScript& types) const {
  // The table's own address is the identity, so a second table under the same type name is
  // refused.
  return types.declare(names_.type_name(), this, [&] {
    std::vector<std::string> cases;
    cases.reserve(alternatives_.size());
    for (std::size_t i = 0; i < alternatives_.size(); ++i) cases.push_back(typescript_of(i, types));
    return "\n  | " + text::join(cases, "\n  | ");
  });
}

std::string Union::typescript_of(std::size_t index, TypeScript& types) const {
  const Alternative& chosen = alternatives_[index];
  const std::string tag = fmt::format(R"("{}": "{}";)", tagging_.tag, name_at(index));
  // With no content, the case is null when untagged, "library" when external, and { "kind":
  // "library"; } for the other two styles.
  if (chosen.codec == nullptr) {
    if (tagging_.style == Style::none) return "null";
    return tagging_.style == Style::external ? fmt::format("\"{}\"", name_at(index))
                                             : "{ " + tag + " }";
  }
  if (tagging_.style == Style::internal) {
    // Written out in place, so that alternatives need no names of their own in the bindings.
    if (chosen.record != nullptr)
      return "{ " + tag + " " + chosen.record().typescript_members(types) + "}";
    return fmt::format("({{ {} }} & {})", tag, chosen.codec->typescript(types));
  }
  std::string content = chosen.codec->typescript(types);
  if (tagging_.style == Style::none) return content;
  if (tagging_.style == Style::external)
    return fmt::format("{{ \"{}\": {} }}", name_at(index), content);
  return fmt::format("{{ {} \"{}\": {} }}", tag, tagging_.content, content);
}

}  // namespace vorlen::json
