/*
 * Builds, reads and writes events from the table in events.def, which is included here once for
 * the rows and once for the names. Each row pairs a record of keys with a function that reads a
 * body into typed values and writes it back. Makers and the JSON reader both go through read_body,
 * so equal events hold equal values however they were given. Writing adds the name and sorts the
 * keys.
 */
#include "native/telemetry/vocabulary/events.h"

#include <fmt/core.h>

#include <algorithm>
#include <tuple>

#include "base/json/union.h"
#include "base/text.h"
#include "native/telemetry/vocabulary/docs.h"

namespace vorlen::telemetry {
namespace {

using json::Value;

// An event's keys, as a record over a tuple of their types or as its payload's own record.
struct Row {
  const json::Record* keys;
  // Chooses the wording of errors and the form of the TypeScript case.
  bool is_signal;
  // Reads a body and writes it again, which leaves every value in its one written form.
  Result<Value, json::Error> (*canonical)(const json::Record&, std::string_view expected,
                                          const Value& body);
};

template <class Values>
Result<Value, json::Error> canonical(const json::Record& keys, std::string_view expected,
                                     const Value& body) {
  Values values{};
  // The record writes through an untyped pointer, so it must have been made for this very Values
  // type.
  TRY(keys.read_as(expected, body, &values));
  return keys.write(&values);
}

template <class T>
struct Key {
  std::string_view name;
};

template <class Tuple, std::size_t Index>
void* element(void* tuple) {
  return &std::get<Index>(*static_cast<Tuple*>(tuple));
}

// Name is a template argument so that each event has its own static record; two events with the
// same key types would otherwise share the first one's.
template <EventName Name, class... Types>
Row keyed_row(Key<Types>... keys) {
  using Values = std::tuple<Types...>;
  static const json::Record record = [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    return json::Record(
        name_of(Name), json::options::strict,
        {json::Field{keys.name, {}, &json::any_codec<Types>, element<Values, Index>}...});
  }(std::index_sequence_for<Types...>());
  return {&record, false, canonical<Values>};
}

const Row& row_of(EventName name) {
  static const std::vector<Row> rows = {
#define KEY(Type, key) \
  Key<Type> {          \
    #key               \
  }
#define EVENT(name, ...) keyed_row<EventName::name>(__VA_ARGS__),
#define SIGNAL(name, Payload) {&json::record_of<Payload>(), true, canonical<Payload>},
#include "native/telemetry/vocabulary/events.def"
#undef KEY
#undef EVENT
#undef SIGNAL
  };
  // The rows and the enumerators come from the same table in the same order, so the name is the
  // index.
  return rows.at(static_cast<std::size_t>(name));
}

Result<Value, json::Error> read_body(EventName name, const Value& body) {
  const Row& row = row_of(name);
  const std::string expected =
      row.is_signal ? fmt::format("struct {}", row.keys->name())
                    : "struct variant EventInput::" + text::pascal_case(name_of(name));
  return row.canonical(*row.keys, expected, body);
}

// Inside an event a name may also be given as {"name": {}}, which means {"name": null}.
void allow_empty_payloads(Value& body) {
  // Turns {"choice": {"manual": {}}} into {"choice": {"manual": null}}. The body itself is never
  // replaced, only what lies inside it.
  const auto visit = [](Value& value) {
    json::Object* members = value.as_object();
    if (members != nullptr && members->size() == 1 && members->front().value == json::Object()) {
      members->front().value = nullptr;
    }
    allow_empty_payloads(value);
  };
  if (json::Array* elements = body.as_array()) std::ranges::for_each(*elements, visit);
  if (json::Object* members = body.as_object())
    std::ranges::for_each(*members, visit, &json::Member::value);
}

}  // namespace

// The argument only selects the overload; its value is not used.
const NameSet& name_set(EventName) {
  static const NameSet names("EventName",
#define EVENT(name, ...) #name ","
#define SIGNAL(name, Payload) #name ","
#include "native/telemetry/vocabulary/events.def"
#undef EVENT
#undef SIGNAL
  );
  return names;
}

EventInput::EventInput(EventName name, const Value& values)
    : name_(name), values_(read_body(name, values).value()) {}

// A key that the row lacks is ignored, so the set of keys cannot grow.
void EventInput::set(std::string_view key, Value value) {
  json::Object& members = *values_.as_object();
  const auto member = std::ranges::find(members, key, &json::Member::key);
  if (member != members.end()) member->value = std::move(value);
}

}  // namespace vorlen::telemetry

namespace vorlen::json {

using telemetry::EventInput;
using telemetry::EventName;

Status Codec<EventInput>::read(const Value& value, EventInput& out) {
  // Sorting first means that errors are found in byte order of the keys, not in the order of the
  // input.
  TagAndRest parts = TRY(split_tag(sorted(value), "name", "internally tagged enum EventInput"));
  if (parts.tag.as_string() == nullptr) return fail(invalid_type(parts.tag, "variant identifier"));
  TRY(read_into(parts.tag, out.name_));
  telemetry::allow_empty_payloads(parts.rest);
  out.values_ = TRY(telemetry::read_body(out.name_, parts.rest));
  return {};
}

Value Codec<EventInput>::write(const EventInput& event) {
  // Works on a copy, since the event keeps its values in the order of its row.
  Object members = *event.values_.as_object();
  members.push_back({"name", name_of(event.name_)});
  return sorted(std::move(members));
}

std::string Codec<EventInput>::typescript(TypeScript& types) {
  telemetry::document_vocabulary(types);
  return types.declare("EventInput", &name_set(EventName()), [&] {
    std::string cases;
    for (const EventName name : all_values<EventName>()) {
      const telemetry::Row& row = telemetry::row_of(name);
      const std::string tag = fmt::format(R"("name": "{}";)", name_of(name));
      // A signal becomes its tag joined to the payload's named type; another event lists its keys
      // beside the tag.
      cases += row.is_signal
                   ? fmt::format("\n  | ({{ {} }} & {})", tag, row.keys->typescript(types))
                   : fmt::format("\n  | {{ {} {}}}", tag, row.keys->typescript_members(types));
    }
    return cases;
  });
}

}  // namespace vorlen::json
