#pragma once

#include <gtk/gtk.h>

#include "base/json/value.h"

namespace vorlen::platform {

// GTK's answer to `Window::query`. Positions and sizes are in device pixels.
json::Value window_fact(GtkWindow* window, std::string_view name, const json::Value& arguments);

}  // namespace vorlen::platform
