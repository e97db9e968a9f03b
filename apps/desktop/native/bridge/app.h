#pragma once

#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/json/record.h"
#include "files/descriptor.h"
#include "native/bridge/build_settings.h"
#include "native/platform/platform.h"

namespace vorlen {
namespace bridge {

// An event is named after its payload: `QuitRequested` is "quit-requested".
std::string event_name(const json::Record& payload);

}  // namespace bridge

// What every command and job can reach: the state objects, the desktop and the build's settings.
// It lives until the process ends, so a thread may keep a reference to it and to any state object.
class App {
 public:
  struct Config {
    bridge::BuildSettings settings;
    platform::Platform platform;
    std::optional<Path> data_folder;
    std::vector<std::string> arguments;  // Without the program's own name.
    const Clock* clock = &system_clock();
  };

  explicit App(Config config) : config_(std::move(config)) {}

  const bridge::BuildSettings& settings() const { return config_.settings; }
  const platform::Platform& platform() const { return config_.platform; }
  const std::vector<std::string>& arguments() const { return config_.arguments; }
  const Clock& clock() const { return *config_.clock; }
  // Holds both settings and caches. It need not exist yet; without a home folder there is none.
  const std::optional<Path>& data_folder() const { return config_.data_folder; }

  // Creates the one state object of type `T`, which guards its own data.
  template <class T, class... Args>
  T& add_state(Args&&... args) {
    return *static_cast<T*>(
        insert_state(typeid(T), std::make_shared<T>(std::forward<Args>(args)...)));
  }

  // Asking for a state object that was never added is a defect.
  template <class T>
  T& state() const {
    return *static_cast<T*>(required_state(typeid(T)));
  }

  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }

  // Sends an event to the interface without waiting for it. Safe under any lock.
  template <json::IsRecord Payload>
  void emit(const Payload& payload) const {
    send_event(bridge::event_name(json::record_of<Payload>()), json::to_value(payload));
  }

 private:
  void* insert_state(std::type_index type, const std::shared_ptr<void>& state);
  void* find_state(std::type_index type) const;
  void* required_state(std::type_index type) const;
  void send_event(std::string_view name, const json::Value& payload) const;

  Config config_;
  Guarded<std::map<std::type_index, std::shared_ptr<void>>> states_;
};

}  // namespace vorlen
