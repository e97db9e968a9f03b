#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "base/log.h"
#include "native/platform/linux/glib_support.h"
#include "native/platform/native_window.h"

namespace vorlen::platform {
namespace {

using glib::Owned;

// Long enough for a desktop that starts a browser slowly; a launch that has not answered by then
// is taken as failed rather than waited for without end.
constexpr auto launch_limit = std::chrono::seconds(20);

// What a launch came to, told once by the thread that draws.
using Outcome = std::shared_ptr<std::promise<bool>>;

void launch(const std::string& url, Outcome outcome) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, void* data) {
        const std::unique_ptr<Outcome> told(static_cast<Outcome*>(data));
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        const Owned<GError> unlogged(error);  // Its text can hold the address, and that a secret.
        if (!launched) log_line("no application could open a link or folder");
        (*told)->set_value(launched);
      },
      new Outcome(std::move(outcome)));
}

IoResult<std::string> url_of(const Path& path) {
  GError* error = nullptr;
  const Owned<char> url(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!url) return fail(glib::take_error(error));
  return url.get();
}

// Not every desktop has a file manager that can select an item; then its folder is opened.
void show_item(const std::string& item, const std::string& folder, Outcome outcome) {
  const Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return launch(folder, std::move(outcome));
  struct Pending {
    std::string folder;
    Outcome outcome;
  };
  constexpr const char* service = "org.freedesktop.FileManager1";
  g_dbus_connection_call(
      bus.get(), service, "/org/freedesktop/FileManager1", service, "ShowItems",
      g_variant_new_parsed("([%s], '')", item.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* result, void* data) {
        const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        const Owned<GVariant> shown(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        if (shown) {
          pending->outcome->set_value(true);
        } else {
          launch(pending->folder, std::move(pending->outcome));
        }
      },
      new Pending{folder, std::move(outcome)});
}

// Starts `start` on the thread that draws and waits for what it tells, so that a link or folder
// that nothing could open is reported rather than taken as opened. Never called on that thread.
IoResult<void> handed_over(std::function<void(Outcome)> start) {
  auto outcome = std::make_shared<std::promise<bool>>();
  std::future<bool> told = outcome->get_future();
  glib::post([start = std::move(start), outcome = std::move(outcome)]() mutable {
    start(std::move(outcome));
  });
  if (told.wait_for(launch_limit) != std::future_status::ready) {
    return fail(IoError{IoErrorKind::timed_out, "the desktop did not answer in time"});
  }
  if (!told.get()) return fail(IoError{IoErrorKind::other, "no application could open it"});
  return {};
}

class GtkDesktop final : public Desktop {
 public:
  IoResult<void> open_url(std::string_view url) override {
    return handed_over(
        [target = std::string(url)](Outcome outcome) { launch(target, std::move(outcome)); });
  }

  IoResult<void> reveal(const Path& path) override {
    std::string item = TRY(url_of(path));
    std::string folder = TRY(url_of(path.parent_path()));
    return handed_over([item = std::move(item), folder = std::move(folder)](Outcome outcome) {
      show_item(item, folder, std::move(outcome));
    });
  }

  IoResult<void> copy_text(std::string_view text) override {
    // Done once the clipboard holds it, so that nothing is called copied before it is.
    return handed_over([copy = std::string(text)](Outcome outcome) {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copy.c_str(), -1);
      outcome->set_value(true);
    });
  }
};

}  // namespace

std::shared_ptr<Desktop> native_desktop() {
  return std::make_shared<GtkDesktop>();
}

}  // namespace vorlen::platform
