#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string_view>

#include "base/text.h"
#include "native/platform/linux/colour_scheme.h"
#include "native/platform/linux/glib_support.h"
#include "native/platform/linux/web_view.h"
#include "native/platform/linux/window_facts.h"
#include "native/platform/native_window.h"

namespace vorlen::platform {
namespace {

using glib::Owned;

constexpr GdkRGBA dark_background{20 / 255.0, 18 / 255.0, 14 / 255.0, 1};
constexpr GdkRGBA light_background{250 / 255.0, 250 / 255.0, 250 / 255.0, 1};

// A startup notification id ends in "_TIME" and the display's time of the user's action that
// started the launch, which the window manager weighs against what the user did since; an
// activation token carries none, and then the window comes forward as of now.
guint32 time_of(std::string_view activation) {
  constexpr std::string_view mark = "_TIME";
  const std::size_t at = activation.rfind(mark);
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  return text::parse_integer<guint32>(activation.substr(at + mark.size()))
      .value_or(GDK_CURRENT_TIME);
}

void set_default_icon(ByteView png) {
  const Owned<GInputStream> stream(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  // X11 refuses an icon much larger than this.
  const Owned<GdkPixbuf> icon(
      gdk_pixbuf_new_from_stream_at_scale(stream.get(), 128, 128, TRUE, nullptr, nullptr));
  if (icon) gtk_window_set_default_icon(icon.get());
}

class GtkMainWindow final : public NativeWindow {
 public:
  explicit GtkMainWindow(const std::string& identifier)
      // Second launches are our own business; GTK's application is here for the session's logout.
      : application_(GTK_APPLICATION(
            g_object_new(GTK_TYPE_APPLICATION, "application-id", identifier.c_str(), "flags",
                         G_APPLICATION_NON_UNIQUE, "register-session", TRUE, nullptr))),
        window_(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
        desktop_scheme_([this] { apply_appearance(); }) {
    if (g_application_register(G_APPLICATION(application_.get()), nullptr, nullptr)) {
      gtk_application_add_window(application_.get(), window_.get());
    }
    gtk_window_set_title(window_.get(), "Vorlen");
    gtk_window_set_default_size(window_.get(), 1280, 800);
    gtk_widget_set_size_request(widget(), 1024, 640);
  }

  void attach(const PageOptions& page, WindowListener& listener) override {
    listener_ = &listener;
    page_.emplace(page, listener);
    gtk_container_add(GTK_CONTAINER(window_.get()), page_->widget());
    gtk_widget_show(page_->widget());
    gtk_widget_grab_focus(page_->widget());
    intercept_quit();
    intercept_termination();
    page_->load();
  }

  Exit run() override {
    gtk_main();
    gtk_widget_hide(widget());
    gdk_display_flush(gdk_display_get_default());
    return exit_;
  }

  void present() override {
    glib::post([this] { gtk_window_present(window_.get()); });
  }

  void present_for(const std::string& activation) override {
    glib::post([this, activation] {
      // The token ends the launch's notice, and goes with the window when it is first shown. GTK
      // presents a window that is on the screen already for a startup id only through the window
      // manager, which may do nothing, so it is presented here in every case, at the time of the
      // user's action that the id carries.
      gtk_window_set_startup_id(window_.get(), activation.c_str());
      gtk_window_present_with_time(window_.get(), time_of(activation));
    });
  }

  void set_appearance(Appearance appearance) override {
    glib::post([this, appearance] {
      appearance_ = appearance;
      apply_appearance();
    });
  }

  void send_event(std::string_view name, const json::Value& payload) override {
    glib::post([this, detail = json::to_text(json::Object{{"event", name}, {"payload", payload}})] {
      page_->send_event(detail);
    });
  }

  void ask(Question question, std::function<void(bool)> answered) override {
    glib::post([this, question = std::move(question), answered = std::move(answered)] {
      show_question(question, answered);
    });
  }

  json::Value query(std::string_view name, const json::Value& arguments) override {
    return glib::call([&] {
      return name == "theme" ? json::Value(is_dark() ? "dark" : "light")
                             : window_fact(window_.get(), name, arguments);
    });
  }

  void exit(Exit how) override {
    glib::post([this, how] {
      exit_ = how;
      gtk_main_quit();
    });
  }

 private:
  GtkWidget* widget() const { return GTK_WIDGET(window_.get()); }

  bool is_dark() const {
    return appearance_ == Appearance::system ? desktop_scheme_.is_dark()
                                             : appearance_ == Appearance::dark;
  }

  // The page's `prefers-color-scheme` follows this setting too.
  void apply_appearance() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 gboolean{is_dark()}, nullptr);
    if (page_) page_->set_background(is_dark() ? dark_background : light_background);
  }

  void intercept_quit() {
    glib::connect(widget(), "delete-event", [this](GtkWidget*, GdkEvent*) -> gboolean {
      listener_->quit_requested();
      return TRUE;
    });
    glib::connect(widget(), "key-press-event", [this](GtkWidget*, GdkEventKey* key) -> gboolean {
      const bool is_quit =
          (key->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK &&
          gdk_keyval_to_lower(key->keyval) == GDK_KEY_q;
      if (is_quit) listener_->quit_requested();
      return is_quit;
    });
    // With the window gone there is nobody left to ask.
    glib::connect(widget(), "destroy", [this](GtkWidget*) { exit(Exit::quit); });
  }

  void intercept_termination() {
    // A signal names no end of the session, so it is asked about like the window's Quit, with no
    // time limit.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          signal,
          [](void* listener) -> gboolean {
            static_cast<WindowListener*>(listener)->quit_requested();
            return G_SOURCE_CONTINUE;
          },
          listener_);
    }
    glib::connect(application_.get(), "query-end", [this](GtkApplication* application) {
      if (logout_hold_ == 0) {
        logout_hold_ = gtk_application_inhibit(application, window_.get(),
                                               GTK_APPLICATION_INHIBIT_LOGOUT, "Saving decisions");
      }
      // While the user keeps the window, the logout stays held: letting go would let the session
      // end it all the same. The session manager may still offer to log out anyway.
      listener_->termination_requested([this](bool quitting) {
        if (quitting) glib::post([this] { release_logout(); });
      });
    });
  }

  void release_logout() {
    if (logout_hold_ != 0)
      gtk_application_uninhibit(application_.get(), std::exchange(logout_hold_, 0));
  }

  void show_question(const Question& question, const std::function<void(bool)>& answered) {
    GtkWidget* dialog =
        gtk_message_dialog_new(window_.get(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", question.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.message.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.go_on.c_str(), GTK_RESPONSE_ACCEPT,
                           question.stay.c_str(), GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    glib::connect(dialog, "response", [answered](GtkWidget* self, int response) {
      answered(response == GTK_RESPONSE_ACCEPT);
      gtk_widget_destroy(self);
    });
    gtk_widget_show(dialog);
  }

  Owned<GtkApplication> application_;
  Owned<GtkWindow> window_;
  ColourScheme desktop_scheme_;
  std::optional<WebView> page_;
  WindowListener* listener_ = nullptr;
  Appearance appearance_ = Appearance::system;
  Exit exit_ = Exit::quit;
  guint logout_hold_ = 0;
};

}  // namespace

std::shared_ptr<NativeWindow> NativeWindow::create(const std::string& identifier,
                                                   ByteView icon_png) {
  g_set_prgname(identifier.c_str());  // How the desktop finds our entry and its icon.
  g_set_application_name("Vorlen");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  set_default_icon(icon_png);
  return std::make_shared<GtkMainWindow>(identifier);
}

}  // namespace vorlen::platform
