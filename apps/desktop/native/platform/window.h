#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/named_enum.h"
#include "files/descriptor.h"
#include "native/platform/scheme.h"

namespace vorlen::platform {

NAMED_ENUM(Appearance, system, light, dark);

struct Question {
  std::string title;
  std::string message;
  std::string stay;  // The label of the safe answer, which closing the dialog gives too.
  std::string go_on;
};

enum class Exit { quit, restart };

// The one window with the page in it. Every call may come from any thread and, `query` aside,
// returns at once.
class Window {
 public:
  virtual ~Window() = default;

  // Shows the window and gives it the keyboard.
  virtual void present() = 0;
  // The same for a launch that the desktop started with `activation`, its activation token or
  // startup notification id: where the desktop keeps windows from taking the focus, the token lets
  // this one, and it ends the launch's notice.
  virtual void present_for(const std::string& activation) = 0;
  // Sets its theme and background colour; `system` keeps following the desktop.
  virtual void set_appearance(Appearance appearance) = 0;
  virtual void send_event(std::string_view name, const json::Value& payload) = 0;
  // `answered` learns whether the user chose `go_on`.
  virtual void ask(Question question, std::function<void(bool)> answered) = 0;
  // A fact about the window or its screens by name, such as "inner_size", or a small action such
  // as "start_dragging". Null where this desktop cannot tell.
  virtual json::Value query(std::string_view name, const json::Value& arguments) = 0;
  // Ends the event loop.
  virtual void exit(Exit how) = 0;
};

// What the window tells the application. It calls on the thread that draws, so nothing here waits.
class WindowListener {
 public:
  // `call` is {"invoke": name, "args": {…}}; `answer` gets {"ok": …} or {"error": …}, on any
  // thread.
  virtual void called(std::string_view call, std::move_only_function<void(json::Value)> answer) = 0;
  virtual void picture_requested(SchemeRequest request, SchemeResponder respond) = 0;
  virtual void page_load_started() = 0;
  virtual void files_dropped(std::vector<Path> paths) = 0;
  // The close button or the Quit key. The window stays until it is told to exit.
  virtual void quit_requested() = 0;
  // The session is ending. `decided` is called once the user has chosen, or the time is up, with
  // whether the application is quitting.
  virtual void termination_requested(std::function<void(bool quitting)> decided) = 0;

 protected:
  ~WindowListener() = default;
};

}  // namespace vorlen::platform
