#pragma once

#include <functional>

#include "native/bridge/commands.h"

// Stands between every way of quitting and the exit, so that no decision is lost: the interface is
// asked first, and a native dialog asks the user if the interface does not answer.
namespace vorlen::quit {

struct QuitRequested {
  std::uint32_t request = 0;  // The number that an answer must carry.
  bool native = false;        // The native dialog has taken this request over.
};
JSON_RECORD(QuitRequested, request, native);

NAMED_ENUM(QuitReply, prompt, fallback, keep_open, quit);

class QuitState {
 public:
  explicit QuitState(App& app) : app_(app) {}

  void request();
  // The same for a session that is ending, which waits ten seconds at most: then the quit is
  // approved. `decided` hears whether the application is quitting.
  void request_termination(std::function<void(bool quitting)> decided);
  // Answers false, and changes nothing, when that request is not waiting for that decision.
  bool reply(std::uint32_t request, QuitReply decision);
  // Settles the question for a caller that ends the application itself.
  void approve();

 private:
  enum class Stage { idle, asked, prompting, fallback, approved };

  struct Guard {
    Stage stage = Stage::idle;
    std::uint32_t request = 0;
    std::function<void(bool quitting)> termination_decided;  // Set while the session waits.
    std::uint32_t termination = 0;

    // Every question has a new number, which makes late answers to earlier ones harmless.
    // Answers true, as the change that it is.
    bool enter(Stage next);
  };

  // Applies `change` under the lock, and then does what the stage that it entered calls for.
  bool advance(const std::function<bool(Guard&)>& change);
  void ask_interface(std::uint32_t request);
  void show_fallback(std::uint32_t request);
  void after(Duration delay, std::function<bool(Guard&)> change);

  App& app_;
  Guarded<Guard> guard_;
};

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::quit
