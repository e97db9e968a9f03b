#pragma once

#include <deque>

#include "base/guarded.h"
#include "native/platform/desktop.h"
#include "native/platform/dialogs.h"
#include "native/platform/network.h"
#include "native/platform/window.h"

namespace vorlen::driver {

// Writes one line of the protocol to standard output, whole, from any thread.
void write_line(const json::Value& message);

// Stands in for the window, the pickers and the other applications. What would be handed to one of
// those is written out as the event "desktop", with {"action": …, "target": …}.
class ScriptedPlatform final : public platform::Window,
                               public platform::Dialogs,
                               public platform::Desktop,
                               public platform::Network {
 public:
  // What the network is said to be from now on; nothing makes every question time out.
  void set_network(std::optional<platform::NetworkPath> path) { network_.exchange(path); }
  std::optional<platform::NetworkPath> path(Duration) const override { return network_.copy(); }

  // The answer of the next picker; no path cancels it. A picker waits until it has one.
  void queue_pick(std::optional<Path> path);
  // Cancels the pickers for which no answer is left, now and later.
  void end_picks();
  // What a restart does, beside saying so; without it the driver runs on.
  void on_restart(std::function<void()> restart) { restart_ = std::move(restart); }

  void present() override {}
  void present_for(const std::string&) override {}
  void set_appearance(platform::Appearance) override {}
  void send_event(std::string_view name, const json::Value& payload) override;
  void ask(platform::Question, std::function<void(bool)> answered) override { answered(false); }
  json::Value query(std::string_view, const json::Value&) override { return nullptr; }
  void exit(platform::Exit how) override;

  platform::Picked pick_folder(const std::optional<Path>&) override { return pick_file(); }
  platform::Picked pick_file() override;

  IoResult<void> open_url(std::string_view url) override { return hand_over("open_url", url); }
  IoResult<void> reveal(const Path& path) override { return hand_over("reveal", path.native()); }
  IoResult<void> copy_text(std::string_view text) override { return hand_over("copy_text", text); }

 private:
  struct Picks {
    std::deque<std::optional<Path>> answers;
    bool ended = false;
  };

  IoResult<void> hand_over(std::string_view action, std::string_view target);

  std::function<void()> restart_;
  Guarded<Picks> picks_;
  Guarded<std::optional<platform::NetworkPath>> network_{platform::NetworkPath::unmetered};
  std::condition_variable picks_changed_;
};

}  // namespace vorlen::driver
