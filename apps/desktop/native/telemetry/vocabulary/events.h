#pragma once

#include <functional>

#include "native/telemetry/vocabulary/payloads.h"
#include "preview/tiles/worker_diag.h"

namespace vorlen::telemetry {

namespace worker_diag = preview::worker_diag;

enum class EventName : std::uint8_t {
#define EVENT(name, ...) name,
#define SIGNAL(name, Payload) name,
#include "native/telemetry/vocabulary/events.def"
#undef EVENT
#undef SIGNAL
};

const NameSet& name_set(EventName);

// Whether the message feed holds a message of that id and kind.
using KnownMessage = std::function<bool(const std::string& id, MessageKind kind)>;

// One analytics event: a row of `events.def` and its values. The makers below and the strict
// reader are the only ways to get one, so its values always fit its row.
class EventInput {
 public:
  EventInput() = default;

  EventName name() const { return name_; }
  // The value under one of its keys; null when it is absent.
  const json::Value& operator[](std::string_view key) const { return values_[key]; }
  // All of them, as an object in the order of its row.
  const json::Value& values() const { return values_; }
  // For the events that count repetitions.
  void set_occurrences(std::uint32_t count) { set("occurrences", count); }

  // Refuses values that the types alone allow, and coarsens others in place. An event that fails is
  // left as it was and must not be sent; one that passes passes again unchanged.
  Result<void, std::string_view> validate(const KnownMessage& known);

  bool operator==(const EventInput&) const = default;

 private:
  template <class...>
  friend struct Maker;
  template <class>
  friend struct SignalMaker;
  friend struct json::Codec<EventInput>;

  // `values` is an object, or an array in the order of the row's keys.
  EventInput(EventName name, const json::Value& values);

  void set(std::string_view key, json::Value value);
  bool normalize();
  bool normalize_timing();
  bool normalize_filter_kinds();

  EventName name_ = EventName::library_opened;
  json::Value values_ = json::Object();
};

template <class... Keys>
struct Maker {
  EventName name;
  EventInput operator()(const Keys&... values) const {
    return {name, json::Array{json::to_value(values)...}};
  }
};

template <class Payload>
struct SignalMaker {
  EventName name;
  EventInput operator()(const Payload& payload) const { return {name, json::to_value(payload)}; }
};

// One typed maker for each event: `events::protocol_failed(1, Protocol::tile, ErrorCode::io)`.
namespace events {

#define KEY(Type, key) Type
#define EVENT(name, ...) inline constexpr Maker<__VA_ARGS__> name{EventName::name};
#define SIGNAL(name, Payload) inline constexpr SignalMaker<Payload> name{EventName::name};
#include "native/telemetry/vocabulary/events.def"
#undef KEY
#undef EVENT
#undef SIGNAL

}  // namespace events
}  // namespace vorlen::telemetry

// One flat object: the event's "name" beside its keys, all in byte order. It is read strictly, from
// that or from an array of the name and the values; of a repeated key the last one counts.
template <>
struct vorlen::json::Codec<vorlen::telemetry::EventInput> {
  static Status read(const Value& value, telemetry::EventInput& out);
  static Value write(const telemetry::EventInput& event);
  static std::string typescript(TypeScript& types);
};
