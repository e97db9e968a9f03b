#pragma once

#include <memory>

#include "native/platform/desktop.h"
#include "native/platform/dialogs.h"
#include "native/platform/page_options.h"
#include "native/platform/window.h"

namespace vorlen::platform {

// The real window. It stays hidden until it is presented, and lives until the process ends.
class NativeWindow : public Window {
 public:
  // Null when there is no display to open it on.
  static std::shared_ptr<NativeWindow> create(const std::string& identifier, ByteView icon_png);

  // Puts the page in the window. From here on `listener` hears of all that happens.
  virtual void attach(const PageOptions& page, WindowListener& listener) = 0;
  // Runs the event loop on this thread until `exit`, and hides the window.
  virtual Exit run() = 0;
};

// These two need the event loop of a `NativeWindow`.
std::shared_ptr<Dialogs> native_dialogs();
std::shared_ptr<Desktop> native_desktop();

}  // namespace vorlen::platform
