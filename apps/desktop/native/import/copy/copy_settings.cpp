/*
 * Turns the stored option files into copy locations and a folder layout, with a layout compiled
 * both on load and before a save.
 */
#include "native/import/copy/copy_settings.h"

namespace vorlen::import_ipc {
files::LocationResult<std::optional<files::PinnedLocation>> read_location(
    const App& app, std::string_view setting) {
  // Having no option file also ends as `damaged`, so `saved_location` asks `option_file` first to
  // tell the two apart.
  return files::read_pinned(
      TRY(settings::option_file(app, setting).or_error(files::LocationError::damaged)));
}

settings::SettingsResult<import::LayoutSettings> load_layout(const App& app) {
  const auto stored =
      json::read<import::LayoutSettings>(TRY(settings::load_option(app, layout_file)).value_or(""));
  return stored && import::Layout::compile(*stored) ? *stored : import::LayoutSettings();
}

import::LayoutSettings read_layout(const App& app) {
  return load_layout(app).value_or(import::LayoutSettings());
}

settings::SettingsResult<void> write_layout(const App& app, const import::LayoutSettings& layout) {
  // Refused before the write, since `load_layout` would silently replace a stored layout that does
  // not compile with the default.
  if (const auto compiled = import::Layout::compile(layout); !compiled) {
    return fail(settings::SettingsError{settings::SettingsErrorCode::not_allowed,
                                        compiled.error().message});
  }
  return settings::write_option(app, layout_file, json::write(layout));
}

}  // namespace vorlen::import_ipc
