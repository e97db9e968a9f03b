#pragma once

#include "native/bridge/app.h"
#include "native/settings/settings_error.h"

// Options are small files in the settings folder, one each. A file that is missing means the
// default. One that is there but cannot be read is left as it is until the next write: `read_…`
// takes it for the default, `load_…` answers `unreadable`, for a caller that must not guess.
namespace vorlen::settings {

SettingsResult<Path> data_dir(const App& app);
SettingsResult<Path> option_file(const App& app, std::string_view name);

// The option's text without the white space around it; nothing while none is saved, `unreadable`
// for a file that cannot be read or is not UTF-8.
SettingsResult<std::optional<std::string>> load_option(const App& app, std::string_view name);
// As `load_option`, with nothing for an option that cannot be read either.
std::optional<std::string> read_option(const App& app, std::string_view name);
// Replaces the option whole and durably.
SettingsResult<void> write_option(const App& app, std::string_view name, std::string_view text);

// On only for "1".
SettingsResult<bool> load_flag(const App& app, std::string_view name, bool never_saved);
bool read_flag(const App& app, std::string_view name, bool when_unreadable);
// Answers the value that it saved.
SettingsResult<bool> write_flag(const App& app, std::string_view name, bool value);

bool read_auto_open_cards(const App& app);
SettingsResult<bool> write_auto_open_cards(const App& app, bool enabled);

// The hour at which a capture day starts, from 0 to 8.
std::uint8_t read_day_boundary(const App& app);
SettingsResult<std::uint8_t> load_day_boundary(const App& app);
SettingsResult<std::uint8_t> write_day_boundary(const App& app, std::uint8_t hour);

}  // namespace vorlen::settings
