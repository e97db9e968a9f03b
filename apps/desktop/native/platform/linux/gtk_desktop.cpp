#include <gtk/gtk.h>

#include "base/log.h"
#include "native/platform/linux/glib_support.h"
#include "native/platform/native_window.h"

namespace vorlen::platform {
namespace {

using glib::Owned;

void launch(const std::string& url) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, void*) {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
        const Owned<GError> unlogged(error);  // Its text can hold the address, and that a secret.
        log_line("no application could open a link or folder");
      },
      nullptr);
}

IoResult<std::string> url_of(const Path& path) {
  GError* error = nullptr;
  const Owned<char> url(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!url) return fail(glib::take_error(error));
  return url.get();
}

// Not every desktop has a file manager that can select an item; then its folder is opened.
void show_item(const std::string& item, const std::string& folder) {
  const Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return launch(folder);
  constexpr const char* service = "org.freedesktop.FileManager1";
  g_dbus_connection_call(
      bus.get(), service, "/org/freedesktop/FileManager1", service, "ShowItems",
      g_variant_new_parsed("([%s], '')", item.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* result, void* data) {
        const std::unique_ptr<std::string> fallback(static_cast<std::string*>(data));
        const Owned<GVariant> shown(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (!shown) launch(*fallback);
      },
      new std::string(folder));
}

class GtkDesktop final : public Desktop {
 public:
  IoResult<void> open_url(std::string_view url) override {
    glib::post([target = std::string(url)] { launch(target); });
    return {};
  }

  IoResult<void> reveal(const Path& path) override {
    std::string item = TRY(url_of(path));
    std::string folder = TRY(url_of(path.parent_path()));
    glib::post([item = std::move(item), folder = std::move(folder)] { show_item(item, folder); });
    return {};
  }

  IoResult<void> copy_text(std::string_view text) override {
    glib::post([copy = std::string(text)] {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copy.c_str(), -1);
    });
    return {};
  }
};

}  // namespace

std::shared_ptr<Desktop> native_desktop() {
  return std::make_shared<GtkDesktop>();
}

}  // namespace vorlen::platform
