/*
 * Answers whether the desktop is set to dark and reports when that may have changed. The
 * constructor opens the desktop's preference where its schema is installed and routes changes of
 * the preference or the theme's name to one callback; is_dark reads both afresh at each call.
 */
#include "native/platform/linux/colour_scheme.h"

#include <gtk/gtk.h>

#include "base/text.h"

namespace vorlen::platform {
namespace {

constexpr const char* schema_id = "org.gnome.desktop.interface";
constexpr const char* scheme_key = "color-scheme";

// Opening settings that are not installed would end the process.
GSettings* open_preferences() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, schema_id, TRUE) : nullptr;
  if (schema == nullptr) return nullptr;
  // Reading a key that the schema lacks would end the process too, so such a schema counts as no
  // preference.
  const bool has_key = g_settings_schema_has_key(schema, scheme_key);
  g_settings_schema_unref(schema);
  return has_key ? g_settings_new(schema_id) : nullptr;
}

}  // namespace

ColourScheme::ColourScheme(const std::function<void()>& changed)
    : preferences_(open_preferences()) {
  GtkSettings* toolkit = gtk_settings_get_default();
  g_object_get(toolkit, "gtk-application-prefer-dark-theme", &configured_dark_, nullptr);
  glib::connect(toolkit, "notify::gtk-theme-name", [changed](GObject*, GParamSpec*) { changed(); });
  if (preferences_) {
    glib::connect(preferences_.get(), "changed::color-scheme",
                  [changed](GSettings*, char*) { changed(); });
  }
}

bool ColourScheme::is_dark() const {
  if (preferences_) {
    const glib::Owned<char> scheme(g_settings_get_string(preferences_.get(), scheme_key));
    // Other values fall through to the theme, so "default" with a theme named "Adwaita-dark" still
    // gives dark.
    if (std::string_view(scheme.get()) == "prefer-dark") return true;
  }
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  const glib::Owned<char> theme(name);
  return configured_dark_ || (theme && text::contains(text::ascii_lower(theme.get()), "dark"));
}

}  // namespace vorlen::platform
