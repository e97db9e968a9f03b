/*
 * Answers questions about the window by name, and carries out two actions on it. `window_fact`
 * looks the name up in a table of methods and calls the one it finds on a short-lived `Facts`. GTK
 * measures in logical pixels, so positions and sizes are multiplied by a scale factor on their way
 * out, and coordinates that come in are divided by it. Several facts need the GDK window, so none
 * is read before the window is realized.
 */
#include "native/platform/linux/window_facts.h"

#include <algorithm>
#include <map>

namespace vorlen::platform {
namespace {

using json::Object;
using json::Value;

// The window with what GTK knows around it. Each method is one fact, or one action.
class Facts {
 public:
  Facts(GtkWindow* window, const Value& arguments) : window_(window), arguments_(arguments) {}

  Value windows() const { return json::Array{"main"}; }
  Value webviews() const { return json::Array{Object{{"windowLabel", "main"}, {"label", "main"}}}; }
  Value title() const { return gtk_window_get_title(window_); }
  Value scale_factor() const { return scale(); }

  Value inner_position() const {
    GdkRectangle inner{};
    // The origin of the surface on the screen; a frame drawn by the window manager lies outside
    // it.
    gdk_window_get_origin(surface(), &inner.x, &inner.y);
    return position(inner, scale());
  }
  Value inner_size() const {
    GdkRectangle inner{};
    gtk_window_get_size(window_, &inner.width, &inner.height);
    return size(inner, scale());
  }
  Value outer_position() const { return position(frame(), scale()); }
  Value outer_size() const { return size(frame(), scale()); }
  // Always 0, 0, so the scale given makes no difference.
  Value webview_position() const { return position({}, 1); }
  Value cursor_position() const { return position(cursor(), scale()); }

  template <GdkWindowState State>
  Value has_state() const {
    // Read from the GDK window, so a state shows only once the window system has reported it.
    return (gdk_window_get_state(surface()) & State) != 0;
  }
  template <gboolean (*Getter)(GtkWindow*)>
  Value has() const {
    // `Getter` is fixed at compile time, which lets one method serve several rows of the table.
    return Getter(window_) != FALSE;
  }
  Value is_enabled() const { return gtk_widget_get_sensitive(GTK_WIDGET(window_)) != FALSE; }
  Value is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

  Value monitors() const {
    json::Array all;
    for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i)
      all.push_back(describe(gdk_display_get_monitor(display(), i)));
    return all;
  }
  Value current_monitor() const {
    return describe(gdk_display_get_monitor_at_window(display(), surface()));
  }
  Value primary_monitor() const { return describe(gdk_display_get_primary_monitor(display())); }
  Value monitor_from_point() const {
    // For a point outside every monitor GDK picks one nearby.
    return describe(gdk_display_get_monitor_at_point(display(), coordinate("x"), coordinate("y")));
  }

  Value toggle_maximize() const {
    // This only asks the window manager, so the state may change after the method has returned.
    gtk_window_is_maximized(window_) ? gtk_window_unmaximize(window_)
                                     : gtk_window_maximize(window_);
    return nullptr;
  }
  Value start_dragging() const {
    // GTK expects logical pixels here, so the cursor goes in unscaled, unlike in
    // `cursor_position`.
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, cursor().x, cursor().y,
                               GDK_CURRENT_TIME);
    return nullptr;
  }

 private:
  static Value position(GdkRectangle area, int scale) {
    // At scale 2, an area at 100, 50 is told as 200, 100.
    return Object{{"x", area.x * scale}, {"y", area.y * scale}};
  }
  static Value size(GdkRectangle area, int scale) {
    return Object{{"width", area.width * scale}, {"height", area.height * scale}};
  }

  static Value describe(GdkMonitor* monitor) {
    // GDK has no monitor to give when, for example, none is marked as primary; the answer is then
    // null.
    if (monitor == nullptr) return nullptr;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // The monitor's own scale, which can differ from the window's: 1920 by 1080 at scale 2 is told
    // as 3840 by 2160.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Object{{"name", model != nullptr ? Value(model) : Value()},
                  {"position", position(area, scale)},
                  {"size", size(area, scale)},
                  {"scaleFactor", scale}};
  }

  // Null until the window is realized, which `window_fact` makes sure of first.
  GdkWindow* surface() const { return gtk_widget_get_window(GTK_WIDGET(window_)); }
  GdkDisplay* display() const { return gtk_widget_get_display(GTK_WIDGET(window_)); }
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  int coordinate(std::string_view key) const {
    // Clamped before the cast, because casting a double beyond the range of int is undefined. The
    // division drops the remainder: 3001 at scale 2 gives 1500. Without a number the coordinate is
    // 0.
    return static_cast<int>(std::clamp(arguments_[key].as_double().value_or(0), -1e6, 1e6)) /
           scale();
  }

  GdkRectangle frame() const {
    GdkRectangle area{};
    // Takes in the window manager's frame, which `inner_size` leaves out.
    gdk_window_get_frame_extents(surface(), &area);
    return area;
  }

  GdkRectangle cursor() const {
    GdkRectangle at{};
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display())), nullptr,
                            &at.x, &at.y);
    return at;
  }

  GtkWindow* window_;
  // Only a reference, so a `Facts` must not outlive the arguments of its query.
  const Value& arguments_;
};

}  // namespace

Value window_fact(GtkWindow* window, std::string_view name, const Value& arguments) {
  // Built once, at the first call; the keys point at string literals, which last. `webview_size`
  // shares `inner_size`, so the page is taken to fill the window.
  static const std::map<std::string_view, Value (Facts::*)() const> known = {
      {"available_monitors", &Facts::monitors},
      {"current_monitor", &Facts::current_monitor},
      {"cursor_position", &Facts::cursor_position},
      {"get_all_webviews", &Facts::webviews},
      {"get_all_windows", &Facts::windows},
      {"inner_position", &Facts::inner_position},
      {"inner_size", &Facts::inner_size},
      {"internal_toggle_maximize", &Facts::toggle_maximize},
      {"is_always_on_top", &Facts::has_state<GDK_WINDOW_STATE_ABOVE>},
      {"is_closable", &Facts::has<gtk_window_get_deletable>},
      {"is_decorated", &Facts::has<gtk_window_get_decorated>},
      {"is_enabled", &Facts::is_enabled},
      {"is_focused", &Facts::has<gtk_window_is_active>},
      {"is_fullscreen", &Facts::has_state<GDK_WINDOW_STATE_FULLSCREEN>},
      {"is_maximized", &Facts::has<gtk_window_is_maximized>},
      {"is_minimized", &Facts::has_state<GDK_WINDOW_STATE_ICONIFIED>},
      {"is_resizable", &Facts::has<gtk_window_get_resizable>},
      {"is_visible", &Facts::is_visible},
      {"monitor_from_point", &Facts::monitor_from_point},
      {"outer_position", &Facts::outer_position},
      {"outer_size", &Facts::outer_size},
      {"primary_monitor", &Facts::primary_monitor},
      {"scale_factor", &Facts::scale_factor},
      {"start_dragging", &Facts::start_dragging},
      {"title", &Facts::title},
      {"webview_position", &Facts::webview_position},
      {"webview_size", &Facts::inner_size},
  };
  const auto fact = known.find(name);
  // Null stands for an unknown name and an unrealized window alike, and is also what the actions
  // return.
  if (fact == known.end() || !gtk_widget_get_realized(GTK_WIDGET(window))) return nullptr;
  return (Facts(window, arguments).*fact->second)();
}

}  // namespace vorlen::platform
