/*
 * Answers the page's "plugin:" commands by passing them on to the platform window.
 * add_plugin_commands fills the table from a fixed list of names, so allowing another window query
 * takes a new entry in that list. Queries share one handler that works from the command's own
 * name, while events and the restart have handlers of their own. The subscription counter is the
 * one piece of state kept here.
 */
#include "native/shell/plugin_commands.h"

#include <atomic>

#include "native/platform/window.h"

namespace vorlen::shell {
namespace {

using bridge::Answer;
using bridge::Command;

constexpr std::string_view window_queries[] = {
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

// The window is given what follows the bar: "plugin:window|title" asks it for "title", and
// "plugin:webview|webview_size" for "webview_size". Each listed name has a bar, which this relies
// on.
Answer query_window(const Command& command, App& app, const json::Value& arguments) {
  return app.platform().window->query(command.name.substr(command.name.find('|') + 1), arguments);
}

// Serves emit_to as well, whose target is not looked at, since there is one page to send to. A
// name that is absent or not a string is refused before anything is sent.
Answer emit(const Command&, App& app, const json::Value& arguments) {
  const std::string* event = arguments["event"].as_string();
  if (event == nullptr) return fail(json::Value("an event needs a name"));
  app.platform().window->send_event(*event, arguments["payload"]);
  return json::Value();
}

// The one page gets every event and picks its own, so a subscription is only a number.
Answer listen(const Command&, App&, const json::Value&) {
  // Atomic, so that calls on different threads still get different numbers. The first is 1.
  static std::atomic<std::uint32_t> last_subscription = 0;
  return json::Value(++last_subscription);
}

// Nothing was stored when the page subscribed, so there is nothing to remove.
Answer unlisten(const Command&, App&, const json::Value&) {
  return json::Value();
}

Answer restart(const Command&, App& app, const json::Value&) {
  app.platform().window->exit(platform::Exit::restart);
  return json::Value();
}

}  // namespace

void add_plugin_commands(bridge::CommandTable& table) {
  // The names are views of string literals, which last as long as the program, so the table may
  // keep them.
  const auto allow = [&](std::string_view name, auto* run) {
    table.add({.name = name, .mode = bridge::Mode::async, .run = run});
  };
  for (const std::string_view name : window_queries) allow(name, query_window);
  allow("plugin:event|emit", emit);
  allow("plugin:event|emit_to", emit);
  allow("plugin:event|listen", listen);
  allow("plugin:event|unlisten", unlisten);
  allow("plugin:process|restart", restart);
  // The restart ends this run, so every change sent before it lands first, as at a quit.
  table.reads({"plugin:process|restart"}, {bridge::every_queue});
}

}  // namespace vorlen::shell
