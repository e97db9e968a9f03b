#pragma once

#include <functional>

#include "base/thread.h"
#include "native/bridge/commands.h"
#include "native/bridge/held_events.h"
#include "native/shell/deep_link.h"

// Takes a link either to the sign-in layer or, as a short outcome, to the interface.
namespace vorlen::deep_link_dispatch {

NAMED_ENUM(DeepLinkStatus, not_available_yet, not_supported, ready);

struct DeepLinkOutcome {
  deep_link::DeepLinkRoute route = {};
  DeepLinkStatus status = {};
};
JSON_RECORD(DeepLinkOutcome, route, status);

// Holds the few sign-in call-backs that arrive before the sign-in layer is there.
class CallbackInbox {
 public:
  // Takes a call-back and answers one word on what became of it.
  using Receiver = std::function<std::string_view(const std::string& url)>;

  CallbackInbox() = default;
  CallbackInbox(const CallbackInbox&) = delete;
  CallbackInbox& operator=(const CallbackInbox&) = delete;
  ~CallbackInbox();

  void accept(const std::string& url);
  // From now on call-backs go straight to `receiver`, the waiting ones first. Without a receiver
  // they are dropped.
  void drain(const Receiver& receiver);

 private:
  struct State {
    bool drained = false;
    std::vector<std::string> pending;
    Receiver receiver;
  };
  Guarded<State> state_;
};

// Tells the interface what became of a link, once it listens.
class DeepLinkDispatcher {
 public:
  explicit DeepLinkDispatcher(App& app) : app_(app) {}

  Result<DeepLinkOutcome, deep_link::DeepLinkError> accept(std::string_view url);

 private:
  App& app_;
};

void start(App& app);
void receive_deep_link(App& app, const std::string& url);
void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::deep_link_dispatch
