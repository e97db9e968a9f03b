#pragma once

#include <gtk/gtk.h>

#include "native/platform/page_options.h"
#include "native/platform/window.h"

struct _WebKitWebView;

namespace vorlen::platform {

// The page: its two URL schemes, its calls and events, and the rule that it never leaves its
// origin. Used only on the thread that draws, and alive until the process ends.
class WebView {
 public:
  WebView(const PageOptions& options, WindowListener& listener);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  void load();
  void set_background(const GdkRGBA& colour);
  // `detail` is the JSON text {"event": …, "payload": …}.
  void send_event(const std::string& detail);

 private:
  void accept_calls();
  void confine_navigation();
  void accept_drops();
  void accept_automation();

  WindowListener& listener_;
  _WebKitWebView* view_ = nullptr;
  std::vector<Path> dragged_;  // The files being held over the window.
};

}  // namespace vorlen::platform
