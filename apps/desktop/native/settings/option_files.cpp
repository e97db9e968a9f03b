#include "native/settings/option_files.h"

#include "base/text.h"
#include "base/unicode.h"
#include "files/replace_file.h"

namespace vorlen::settings {
namespace {

constexpr std::string_view auto_open_cards_file = "auto_open_import_on_card";
constexpr std::string_view boundary_file = "day_boundary_hour";
constexpr std::uint8_t default_day_boundary = 4;
constexpr std::uint8_t latest_day_boundary = 8;

}  // namespace

SettingsResult<Path> data_dir(const App& app) {
  if (!app.data_folder())
    return fail(SettingsError{SettingsErrorCode::unavailable, "no app data folder"});
  return *app.data_folder();
}

SettingsResult<Path> option_file(const App& app, std::string_view name) {
  if (!app.data_folder())
    return fail(SettingsError{SettingsErrorCode::unavailable, "no settings folder"});
  return *app.data_folder() / name;
}

std::optional<std::string> read_option(const App& app, std::string_view name) {
  const SettingsResult<Path> path = option_file(app, name);
  if (!path) return std::nullopt;
  const IoResult<std::string> contents = files::read_text(*path);
  if (!contents || !unicode::is_valid(*contents)) return std::nullopt;
  return std::string(unicode::trim(*contents));
}

SettingsResult<void> write_option(const App& app, std::string_view name, std::string_view text) {
  return files::replace_file(TRY(option_file(app, name)), text)
      .or_error(SettingsError::not_saved());
}

bool read_flag(const App& app, std::string_view name, bool when_unreadable) {
  const std::optional<std::string> text = read_option(app, name);
  return text ? *text == "1" : when_unreadable;
}

SettingsResult<bool> write_flag(const App& app, std::string_view name, bool value) {
  TRY(write_option(app, name, value ? "1" : "0"));
  return value;
}

bool read_auto_open_cards(const App& app) {
  return read_option(app, auto_open_cards_file) != "0";
}

SettingsResult<bool> write_auto_open_cards(const App& app, bool enabled) {
  return write_flag(app, auto_open_cards_file, enabled);
}

std::uint8_t read_day_boundary(const App& app) {
  const auto hour = text::parse_integer<std::uint8_t>(read_option(app, boundary_file).value_or(""));
  return hour && *hour <= latest_day_boundary ? *hour : default_day_boundary;
}

SettingsResult<std::uint8_t> write_day_boundary(const App& app, std::uint8_t hour) {
  TRY(option_file(app, boundary_file));  // Without a settings folder, that is the answer.
  if (hour > latest_day_boundary) {
    return fail(SettingsError{SettingsErrorCode::not_allowed, "the hour must be 0 to 8"});
  }
  TRY(write_option(app, boundary_file, std::to_string(hour)));
  return hour;
}

}  // namespace vorlen::settings
