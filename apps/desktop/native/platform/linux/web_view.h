#pragma once

#include <gtk/gtk.h>

#include "native/platform/linux/glib_support.h"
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
  static bool is_file_drag(GdkDragContext* drag);
  // Starts following a drag that is new to the window, by asking for its files.
  void follow_drag(GdkDragContext* drag, guint time);
  void take_drop(guint time);
  void accept_automation();

  WindowListener& listener_;
  _WebKitWebView* view_ = nullptr;
  // The files dragged over the window, once they have come, and whether they were let go. The
  // reference keeps the drag's address from being taken by another.
  glib::Owned<GdkDragContext> drag_;
  std::optional<std::vector<Path>> offered_;
  bool dropped_ = false;
};

}  // namespace vorlen::platform
