// The peer of the application's start: a bare WebKit window on a trivial page, as little as GTK
// and WebKit need to paint something. It prints the wall-clock time of its first paint, in
// milliseconds since the epoch, and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// A task queued from an animation frame runs once that frame has been painted.
constexpr const char* page = R"(<!doctype html>
<html><body style="background:#14120e;color:#fafafa;font:16px sans-serif">
<p>Hello</p>
<script>
requestAnimationFrame(() => setTimeout(() => webkit.messageHandlers.painted.postMessage("")));
</script>
</body></html>)";

void painted(WebKitUserContentManager*, WebKitJavascriptResult*, void*) {
  std::printf("%.1f\n", static_cast<double>(g_get_real_time()) / 1000);
  (void)std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_main();
  return 0;
}
