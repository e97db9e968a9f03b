/*
 * Builds the WebKitGTK view that shows the page, and joins it to the application through a
 * `WindowListener`. The constructor makes a context with both URL schemes, then the view, then
 * connects the signals, so that all is in place before `load` opens the start page. Requests and
 * calls come in from WebKit on the drawing thread; their answers may come later from another
 * thread, and go back through `glib::post` with a reference that the posted step releases. A file
 * drag is followed in `drag_`, `offered_` and `dropped_`. The signal handlers hold `this`, so the
 * object must outlive them.
 */
#include "native/platform/linux/web_view.h"

#include <webkit2/webkit2.h>

#include "native/platform/linux/glib_support.h"

namespace vorlen::platform {
namespace {

using glib::Owned;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

constexpr const char* origin = "app://localhost";
constexpr const char* start_page = "app://localhost/index.html";
constexpr const char* call_handler = "vorlen";

// The slash after the origin matters: without it, a host whose name only begins with `localhost`
// would pass as well. Null is no page of ours.
bool is_own_page(const char* url) {
  return url != nullptr && std::string_view(url).starts_with(std::string(origin) + '/');
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves to the heap and is not copied again. The GBytes deletes it with its last
  // reference, and the stream holds one while WebKit reads, so `body` is still valid for the size
  // below.
  auto* body = new Bytes(std::move(response.body));
  const Owned<GBytes> bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](void* data) { delete static_cast<Bytes*>(data); }, body));
  const Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const Owned<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Replaces whatever the handler gave under this name. The page needs it to read answers from the
  // other scheme, which is a different origin to it.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin);
  const char* type = soup_message_headers_get_one(headers, "Content-Type");
  webkit_uri_scheme_response_set_content_type(answer.get(), type != nullptr ? type : "text/plain");
  // The response takes over `headers`, so they are not freed here, and `type`, which points into
  // them, is used before this.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void handle_request(WebKitURISchemeRequest* raw, void* handler) {
  SchemeRequest request = SchemeRequest::from_url(webkit_uri_scheme_request_get_uri(raw));
  // When WebKit tells no method, the request keeps its default, GET.
  if (const char* method = webkit_uri_scheme_request_get_http_method(raw)) request.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
    const char* tag = soup_message_headers_get_one(headers, "If-None-Match");
    if (tag != nullptr) request.if_none_match = tag;
  }
  // The request may only be touched, and released, on this thread.
  auto respond = [held = glib::share(raw).release()](SchemeResponse response) {
    // Only a raw pointer travels, because an `Owned` in the lambda could release the request on
    // whichever thread destroys it. The posted step takes that one reference over, so each request
    // can be answered once only.
    glib::post([held, response = std::move(response)]() mutable {
      finish_request(Owned<WebKitURISchemeRequest>(held).get(), std::move(response));
    });
  };
  (*static_cast<SchemeHandler*>(handler))(std::move(request), respond);
}

// The context owns the heap copy of the handler and deletes it through the last callback, so
// `handler` may capture what it needs by value.
void register_scheme(WebKitWebContext* context, const char* scheme, SchemeHandler handler) {
  webkit_web_context_register_uri_scheme(
      context, scheme, handle_request, new SchemeHandler(std::move(handler)),
      [](void* data) { delete static_cast<SchemeHandler*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps WebKit from blocking the scheme as mixed content; CORS-enabled lets the page
  // fetch across origins where the response headers allow it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

Owned<WebKitWebContext> new_context(const PageOptions& options) {
  // No folder and an empty one mean the same: a data manager that keeps nothing on disk. Otherwise
  // data and cache share the one folder.
  const std::string storage = options.storage_folder.value_or("");
  const Owned<WebKitWebsiteDataManager> data(
      storage.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", storage.c_str(),
                                            "base-cache-directory", storage.c_str(), nullptr));
  Owned<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
  // The sandbox can only be switched on before the context starts a web process, so this is done
  // before any view exists.
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  webkit_web_context_set_automation_allowed(context.get(), options.automation);
  return context;
}

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// URIs that name no local file are left out, so the result can be shorter than the selection, or
// empty. Escapes are decoded: `a%20b.png` becomes `a b.png`.
std::vector<Path> local_paths(const GtkSelectionData* selection) {
  std::vector<Path> paths;
  char** uris = gtk_selection_data_get_uris(selection);
  for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    if (const Owned<char> path{g_filename_from_uri(*uri, nullptr, nullptr)})
      paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

WebView::WebView(const PageOptions& options, WindowListener& listener) : listener_(listener) {
  const Owned<WebKitWebContext> context = new_context(options);
  register_scheme(
      context.get(), "app",
      [serve = options.serve_asset](const SchemeRequest& request, SchemeResponder respond) {
        // `serve_asset` must be set. It runs on the thread that draws, so a slow one holds up the
        // window.
        respond(serve(request));
      });
  register_scheme(context.get(), "vrn", [this](SchemeRequest request, SchemeResponder respond) {
    listener_.picture_requested(std::move(request), std::move(respond));
  });
  // The view starts with a floating reference, which is made a full one here and kept, so `view_`
  // stays a valid pointer even after its window is destroyed.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                   "is-controlled-by-automation", gboolean{options.automation}, nullptr)));
  accept_calls();
  confine_navigation();
  accept_drops();
  if (options.automation) accept_automation();
}

void WebView::load() {
  webkit_web_view_load_uri(view_, start_page);
}

void WebView::set_background(const GdkRGBA& colour) {
  webkit_web_view_set_background_color(view_, &colour);
}

void WebView::send_event(const std::string& detail) {
  constexpr const char* script =
      "window.dispatchEvent(new CustomEvent('vorlen-event', {detail: JSON.parse(detail)}))";
  // The text travels as an argument of the script, not as part of it, so quotes in it need no
  // escaping. For {"event": "saved", "payload": 3} the page reads `event.detail.payload` as 3.
  // With no callback given, nothing waits for the script.
  webkit_web_view_call_async_javascript_function(
      view_, script, -1, g_variant_new_parsed("{'detail': <%s>}", detail.c_str()), nullptr, nullptr,
      nullptr, nullptr, nullptr);
}

void WebView::accept_calls() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // Connected before the handler is registered below, so that no call can arrive unheard.
  glib::connect(
      content, "script-message-with-reply-received",
      [this](WebKitUserContentManager*, JSCValue* message,
             WebKitScriptMessageReply* reply) -> gboolean {
        // The view's present URL is checked at each call, not just at load. TRUE tells WebKit that
        // the reply is taken care of, now or later.
        if (!is_own_page(webkit_web_view_get_uri(view_)) || !jsc_value_is_string(message)) {
          webkit_script_message_reply_return_error_message(reply, "the call was refused");
          return TRUE;
        }
        // The answer may come after this handler has returned. One reference to the script context
        // and one to the reply wait for it, and the posted step gives both back, so the answer
        // must be called exactly once.
        JSCContext* script = glib::share(jsc_value_get_context(message)).release();
        webkit_script_message_reply_ref(reply);
        listener_.called(Owned<char>(jsc_value_to_string(message)).get(),
                         [script, reply](const json::Value& answer) {
                           // The answer becomes text before posting, so the reference to it need
                           // not outlast this call. The page receives that JSON text as a string.
                           glib::post([script, reply, text = json::to_text(answer)] {
                             const Owned<JSCContext> held(script);
                             webkit_script_message_reply_return_value(
                                 reply,
                                 Owned<JSCValue>(jsc_value_new_string(script, text.c_str())).get());
                             webkit_script_message_reply_unref(reply);
                           });
                         });
        return TRUE;
      });
  webkit_user_content_manager_register_script_message_handler_with_reply(content, call_handler,
                                                                         nullptr);

  glib::connect(view_, "load-changed", [this](WebKitWebView*, WebKitLoadEvent event) {
    // This also comes when `load` starts the page again after its process died, so the listener
    // hears of every fresh start.
    if (event == WEBKIT_LOAD_STARTED) listener_.page_load_started();
  });
  // Every decision is in the catalog, so a page that died is best started again.
  glib::connect(view_, "web-process-terminated",
                [this](WebKitWebView*, WebKitWebProcessTerminationReason) { load(); });
}

void WebView::confine_navigation() {
  glib::connect(view_, "decide-policy",
                [](WebKitWebView*, WebKitPolicyDecision* decision,
                   WebKitPolicyDecisionType type) -> gboolean {
                  // Responses are left to WebKit. Returning here also keeps them from the cast
                  // below, which fits only navigations and new windows.
                  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                  WebKitNavigationAction* action =
                      webkit_navigation_policy_decision_get_navigation_action(
                          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                  const char* target =
                      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                  // A new window is refused even for a page of our own; only a navigation in place
                  // may go on.
                  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(target))
                    return FALSE;
                  webkit_policy_decision_ignore(decision);
                  return TRUE;
                });
  // A browser's menu, with Back and Reload, has no place here; a text field keeps its own.
  glib::connect(
      view_, "context-menu",
      [](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit) -> gboolean {
        // TRUE keeps the menu from opening.
        return !webkit_hit_test_result_context_is_editable(hit);
      });
}

// Files dragged in from another program go to the application, never to the page, so the window
// answers for them itself: it accepts them at once, since a drop released before the page had said
// so would be refused, and it asks for the files as soon as they come over the window. A drop
// that comes before they do waits for them. A drag within the page is the page's own.
void WebView::accept_drops() {
  glib::connect(view_, "drag-motion",
                [this](GtkWidget*, GdkDragContext* drag, int, int, guint time) -> gboolean {
                  if (!is_file_drag(drag)) return FALSE;
                  follow_drag(drag, time);
                  gdk_drag_status(drag, GDK_ACTION_COPY, time);
                  return TRUE;
                });
  glib::connect(view_, "drag-data-received",
                [this](GtkWidget*, GdkDragContext* drag, int, int, GtkSelectionData* selection,
                       guint, guint time) {
                  // Passes over data for a drag that is not the one followed, or that `take_drop`
                  // has already ended.
                  if (drag != drag_.get()) return;
                  // An empty list counts as having come: a drop that waits is then finished as
                  // failed, where an unset `offered_` would leave it waiting.
                  offered_ = local_paths(selection);
                  if (dropped_) take_drop(time);
                });
  glib::connect(view_, "drag-drop",
                [this](GtkWidget*, GdkDragContext* drag, int, int, guint time) -> gboolean {
                  if (!is_file_drag(drag)) return FALSE;
                  follow_drag(drag, time);
                  // Set after `follow_drag`, which clears it for a drag that is new.
                  dropped_ = true;
                  if (offered_) take_drop(time);
                  return TRUE;
                });
}

bool WebView::is_file_drag(GdkDragContext* drag) {
  // Without a source widget the drag began in another program. Atoms are interned, so comparing
  // pointers finds the target.
  return gtk_drag_get_source_widget(drag) == nullptr &&
         g_list_find(gdk_drag_context_list_targets(drag), uri_list()) != nullptr;
}

void WebView::follow_drag(GdkDragContext* drag, guint time) {
  // Motion is reported many times during one drag; the files are asked for only the first time.
  if (drag == drag_.get()) return;
  drag_ = glib::share(drag);
  offered_.reset();
  dropped_ = false;
  gtk_drag_get_data(widget(), drag, uri_list(), time);
}

void WebView::take_drop(guint time) {
  std::vector<Path> paths = std::move(offered_).value_or(std::vector<Path>());
  // Success is told only if at least one path came. The FALSE means that the source need not
  // delete its data, as the drop is a copy.
  gtk_drag_finish(drag_.get(), static_cast<gboolean>(!paths.empty()), FALSE, time);
  drag_.reset();
  offered_.reset();
  dropped_ = false;
  // Called last, once the state is cleared, so that a drag that begins while the listener works is
  // followed from the start.
  if (!paths.empty()) listener_.files_dropped(std::move(paths));
}

void WebView::accept_automation() {
  glib::connect(webkit_web_view_get_context(view_), "automation-started",
                [this](WebKitWebContext*, WebKitAutomationSession* session) {
                  WebKitApplicationInfo* info = webkit_application_info_new();
                  webkit_application_info_set_name(info, "Vorlen");
                  webkit_automation_session_set_application_info(session, info);
                  webkit_application_info_unref(info);
                  // The session gets the view that already exists, not a new one; WebKit requires
                  // it to have been created as controlled by automation.
                  glib::connect(session, "create-web-view",
                                [this](WebKitAutomationSession*) { return view_; });
                });
  // Connected only under automation, where closing the page is to end the whole window.
  glib::connect(view_, "close",
                [this](WebKitWebView*) { gtk_widget_destroy(gtk_widget_get_toplevel(widget())); });
}

}  // namespace vorlen::platform
