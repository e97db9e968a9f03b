/*
 * Shows the desktop's file and folder choosers and hands the user's choice back as a plain return
 * value. pick posts show_chooser to the thread that draws and blocks on a future, which the
 * chooser's response handler fulfils through choice_of. Called on the thread that draws, pick
 * would wait for ever, as the task it waits for could not run.
 */
#include <gtk/gtk.h>

#include "native/platform/linux/glib_support.h"
#include "native/platform/native_window.h"
#include "native/platform/process.h"

namespace vorlen::platform {
namespace {

// Null while no application is registered or it has no window; the chooser then opens without a
// parent.
GtkWindow* main_window() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !g_application_get_is_registered(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// Cancelling is an empty choice and not an error; an accepted item that has no local path is
// not_local.
Picked choice_of(GtkFileChooser* chooser, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  const glib::Owned<char> path(gtk_file_chooser_get_filename(chooser));
  if (!path) return fail(PickError::not_local);
  return Path(path.get());
}

void show_chooser(GtkFileChooserAction action, const char* title, const Path& start,
                  const std::shared_ptr<std::promise<Picked>>& answer) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, main_window(), action, "_Choose", nullptr);
  if (chooser == nullptr) return answer->set_value(fail(PickError::unavailable));
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  glib::connect(chooser, "response", [answer](GtkFileChooser* self, int response) {
    answer->set_value(choice_of(self, response));
    // The chooser is still emitting its signal here, so its reference is dropped in a later task.
    glib::post([self] { g_object_unref(self); });
  });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Picked pick(GtkFileChooserAction action, const char* title, const std::optional<Path>& start) {
  auto answer = std::make_shared<std::promise<Picked>>();
  std::future<Picked> picked = answer->get_future();
  glib::post([=, answer = std::move(answer)] {
    show_chooser(action, title, start.value_or(home_folder().value_or("/")), answer);
  });
  // If the last copy of the promise goes without an answer, get throws a broken promise.
  try {
    return picked.get();
  } catch (const std::future_error&) {
    return fail(PickError::no_answer);
  }
}

class GtkDialogs final : public Dialogs {
 public:
  Picked pick_folder(const std::optional<Path>& start) override {
    return pick(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose a folder", start);
  }
  Picked pick_file() override {
    return pick(GTK_FILE_CHOOSER_ACTION_OPEN, "Choose a file", std::nullopt);
  }
};

}  // namespace

std::shared_ptr<Dialogs> native_dialogs() {
  return std::make_shared<GtkDialogs>();
}

}  // namespace vorlen::platform
