/*
 * Reads the saved appearance from the interface preferences and brings the window in line with it,
 * at start-up and on request. Both commands hold the mutex of `PreferencesState`, which the
 * preference commands lock too, so a change here cannot interleave with their rewriting of the
 * same file. A new choice reaches the window only after it is stored.
 */
#include "native/settings/appearance.h"

#include "base/unicode.h"
#include "native/platform/window.h"
#include "native/settings/ui_preferences.h"

namespace vorlen::appearance {
namespace {

using platform::Appearance;
using ui_preferences::appearance_key;
using ui_preferences::PreferencesState;

NAMED_ENUM(AppearanceErrorCode, not_saved);

struct AppearanceError {
  AppearanceErrorCode code = AppearanceErrorCode::not_saved;
  std::string message = "the setting could not be saved";
};
JSON_RECORD(AppearanceError, code, message);

Failure classify(const AppearanceError&) {
  return Failure::expected(ErrorCode::io);
}

// Falls back to `system` at each step: without a data folder or a saved entry the word is empty,
// and an empty or unknown word names no appearance. The lookup may add an empty entry, but only to
// this local copy.
Appearance apply_stored(const App& app) {
  ui_preferences::Values values;
  if (app.data_folder()) values = ui_preferences::read_stored(*app.data_folder()).values;
  const std::string_view word = unicode::trim(values[std::string(appearance_key)]);
  const Appearance stored = from_name<Appearance>(word).value_or(Appearance::system);
  app.platform().window->set_appearance(stored);
  return stored;
}

Appearance appearance_get(App& app, PreferencesState& state) {
  const std::scoped_lock lock(state.mutex);
  return apply_stored(app);
}

Result<void, AppearanceError> appearance_set(App& app, PreferencesState& state, Appearance chosen) {
  const std::scoped_lock lock(state.mutex);
  // A failed store returns before the window is touched, so window and file still agree.
  if (!app.data_folder() ||
      !ui_preferences::store(*app.data_folder(), appearance_key, name_of(chosen))) {
    return fail(AppearanceError());
  }
  app.platform().window->set_appearance(chosen);
  return {};
}

}  // namespace

void show_startup_window(const App& app) {
  apply_stored(app);
  app.platform().window->present();
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, appearance_get);
  table.document("appearance_get",
                 "The saved choice, also applied to the window. The file on this side is the only "
                 "record of it, and the interface asks for it at start-up.");
  COMMAND(table, sync, appearance_set, "appearance");
  table.document(
      "appearance_set",
      "Saves the choice, then applies it to the window; on an error nothing has changed.");
}

}  // namespace vorlen::appearance
