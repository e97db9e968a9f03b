/*
 * Implements the type-keyed store of state objects behind App's templates, and the naming and
 * sending of its events.
 */
#include "native/bridge/app.h"

#include <fmt/core.h>

#include <stdexcept>

#include "base/text.h"
#include "native/platform/window.h"

namespace vorlen {

std::string bridge::event_name(const json::Record& payload) {
  std::string name;
  for (const char c : payload.name()) {
    // The empty check keeps a hyphen from the front. Every later capital gets its own, so
    // `HTTPError` becomes "h-t-t-p-error".
    if (c >= 'A' && c <= 'Z' && !name.empty()) name += '-';
    name += c;
  }
  return text::ascii_lower(name);
}

void* App::insert_state(std::type_index type, const std::shared_ptr<void>& state) {
  // try_emplace leaves the first object in place on a duplicate, so references already given out
  // stay valid when this throws.
  if (!states_.lock()->try_emplace(type, state).second) {
    throw std::logic_error(fmt::format("the state {} was registered twice", type.name()));
  }
  return state.get();
}

void* App::find_state(std::type_index type) const {
  const auto states = states_.lock();
  const auto found = states->find(type);
  return found == states->end() ? nullptr : found->second.get();
}

void* App::required_state(std::type_index type) const {
  if (void* state = find_state(type)) return state;
  throw std::logic_error(
      fmt::format("the state {} was used before it was registered", type.name()));
}

void App::send_event(std::string_view name, const json::Value& payload) const {
  platform().window->send_event(name, payload);
}

}  // namespace vorlen
