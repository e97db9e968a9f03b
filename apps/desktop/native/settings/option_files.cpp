/*
 * Keeps each option as a short text in a file of its own and turns that text into flags and hours.
 * Typed readers build on `load_option`, which tells a missing file from an unreadable one; the
 * `read_` forms then fold the error into a default. Writers go through `write_option`, which
 * replaces the file. Nothing is cached, so each read sees what is on the disk.
 */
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

SettingsResult<std::optional<std::string>> load_option(const App& app, std::string_view name) {
  const SettingsResult<Path> path = option_file(app, name);
  if (!path) return std::nullopt;  // Without a settings folder nothing was ever saved.
  const IoResult<std::string> contents = files::read_text(*path);
  if (!contents && contents.error().kind == IoErrorKind::not_found) return std::nullopt;
  if (!contents || !unicode::is_valid(*contents)) return fail(SettingsError::unreadable());
  return std::string(unicode::trim(*contents));
}

std::optional<std::string> read_option(const App& app, std::string_view name) {
  // Two kinds of "nothing" become one here: an unreadable file and an option never saved.
  return load_option(app, name).value_or(std::nullopt);
}

SettingsResult<void> write_option(const App& app, std::string_view name, std::string_view text) {
  return files::replace_file(TRY(option_file(app, name)), text)
      .or_error(SettingsError::not_saved());
}

SettingsResult<bool> load_flag(const App& app, std::string_view name, bool never_saved) {
  const std::optional<std::string> text = TRY(load_option(app, name));
  // `never_saved` counts only while there is no file. A file with "true" or no text is off, even
  // where the default is on.
  return text ? *text == "1" : never_saved;
}

bool read_flag(const App& app, std::string_view name, bool when_unreadable) {
  // One default serves both cases: it is passed down for a missing file and used again for an
  // unreadable one.
  return load_flag(app, name, when_unreadable).value_or(when_unreadable);
}

SettingsResult<bool> write_flag(const App& app, std::string_view name, bool value) {
  TRY(write_option(app, name, value ? "1" : "0"));
  return value;
}

bool read_auto_open_cards(const App& app) {
  // Compares with "0", not "1" as the flags do: an empty optional differs from "0", so a missing
  // or unreadable file, or any other text, leaves the prompt on.
  return read_option(app, auto_open_cards_file) != "0";
}

SettingsResult<bool> write_auto_open_cards(const App& app, bool enabled) {
  return write_flag(app, auto_open_cards_file, enabled);
}

SettingsResult<std::uint8_t> load_day_boundary(const App& app) {
  // A missing option becomes an empty text, which does not parse. So "8" gives 8, while "9" is
  // over the limit and "256" does not fit the type, and both give 4.
  const auto hour =
      text::parse_integer<std::uint8_t>(TRY(load_option(app, boundary_file)).value_or(""));
  return hour && *hour <= latest_day_boundary ? *hour : default_day_boundary;
}

std::uint8_t read_day_boundary(const App& app) {
  return load_day_boundary(app).value_or(default_day_boundary);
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
