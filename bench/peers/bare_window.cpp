// The peers of the application's start, each printing the wall-clock time of its first paint, in
// milliseconds since the epoch, and exiting:
//
//   bare_window              a bare WebKit window on a trivial page, as little as GTK and WebKit
//                            need to paint something;
//   bare_window WEB_FOLDER   a page built into WEB_FOLDER, served as the application serves its
//                            own, on a native side that refuses every call. Given the built
//                            interface's folder, it is the application's own page alone, which
//                            then draws the least it can, its first screen without an account or
//                            a library, so its start is what loading and running the page's script
//                            costs. Given the folder of the page drawn by its script, it is the
//                            least that a page drawn by script can be: one element, drawn by the
//                            same framework once its script has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// A task queued from an animation frame runs once that frame has been painted.
constexpr const char* trivial_page = R"(<!doctype html>
<html><body style="background:#14120e;color:#fafafa;font:16px sans-serif">
<p>Hello</p>
<script>
requestAnimationFrame(() => setTimeout(() => webkit.messageHandlers.painted.postMessage("")));
</script>
</body></html>)";

constexpr const char* refusal =
    R"({"error":{"code":"unavailable","message":"Nothing answers this page's calls."}})";

// Runs before the application's page's own script: once anything is drawn in the page's root, the
// end of the frame that shows it is told.
constexpr const char* watch_first_screen = R"(
new MutationObserver((_, observer) => {
  if (!document.querySelector("#root > *")) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => webkit.messageHandlers.painted.postMessage("")));
}).observe(document, { childList: true, subtree: true });
)";

std::string_view content_type(std::string_view path) {
  const auto ends = [&](std::string_view tail) { return path.ends_with(tail); };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "text/html";
}

// Answers `app://localhost/PATH` with the file at PATH below the folder, and nothing above it.
void serve(WebKitURISchemeRequest* request, void* folder) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((*static_cast<std::string*>(folder) + path).c_str(), &bytes, &size,
                           &error)) {
    if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   std::string(content_type(path)).c_str());
  g_object_unref(stream);
}

gboolean refuse(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                void*) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), refusal);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void painted(WebKitUserContentManager*, WebKitJavascriptResult*, void*) {
  std::printf("%.1f\n", static_cast<double>(g_get_real_time()) / 1000);
  (void)std::fflush(stdout);
  gtk_main_quit();
}

// Serves the application's page from `folder`, refuses its calls and watches for its first screen.
void serve_application_page(WebKitWebContext* context, WebKitUserContentManager* content,
                            std::string* folder) {
  webkit_web_context_register_uri_scheme(context, "app", serve, folder, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  g_signal_connect(content, "script-message-with-reply-received::vorlen", G_CALLBACK(refuse),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vorlen",
                                                                         nullptr);
  WebKitUserScript* watch =
      webkit_user_script_new(watch_first_screen, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, watch);
  webkit_user_script_unref(watch);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 2) {
    (void)std::fprintf(stderr, "usage: bare_window [WEB_FOLDER]\n");
    return 2;
  }
  std::string folder = argc == 2 ? argv[1] : "";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  if (!folder.empty()) serve_application_page(context, content, &folder);

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  if (folder.empty()) {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), trivial_page, "about:blank");
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  }
  gtk_main();
  return 0;
}
