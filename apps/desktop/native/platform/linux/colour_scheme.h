#pragma once

#include <gio/gio.h>

#include <functional>

#include "native/platform/linux/glib_support.h"

namespace vorlen::platform {

// Whether the desktop is set to dark: by its preference where it has one, else by its GTK theme.
// Made before the application chooses a theme of its own, and alive until the process ends.
class ColourScheme {
 public:
  explicit ColourScheme(const std::function<void()>& changed);

  bool is_dark() const;

 private:
  glib::Owned<GSettings> preferences_;  // Null on a desktop without them.
  gboolean configured_dark_ = FALSE;
};

}  // namespace vorlen::platform
