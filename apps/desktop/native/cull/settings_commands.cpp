/*
 * Answers and saves two on/off choices, whether a decision advances to the next photo and whether
 * a cull follows an import, as commands of the bridge. Each choice lives in an option file found
 * by its key, and both setters write through `write_flag`. Only the first also falls back to the
 * open library, whose writer it locks for that.
 */
#include "files/dir.h"
#include "native/cull/commands.h"
#include "native/library/writer.h"
#include "native/settings/option_files.h"

namespace vorlen::cull {
namespace {

using settings::SettingsResult;

// Reading and saving share this key, so with another one a choice already saved would no longer be
// found.
constexpr std::string_view auto_advance = "auto_advance";
constexpr std::string_view cull_after_import = "cull_after_import";

// What a converted library's owner had chosen in version 1.3.
std::optional<bool> migrated_auto_advance(library::CatalogState& catalog) {
  const auto writer = library::Writer::lock(catalog);
  if (!writer) return std::nullopt;
  const auto stored = (*writer)->one<std::string>(R"(
      SELECT value FROM legacy_storage
      WHERE store = 'settings.json' AND key = 'autoAdvance' AND present = 1)");
  // A missing row and a value that does not parse as a bool both give nothing, which the caller
  // turns into on.
  return stored ? json::read<bool>(*stored).ok() : std::nullopt;
}

// Without a settings folder, where the user's choice would be, a library's older one is not taken
// up either.
bool settings_auto_advance(App& app, library::CatalogState& catalog) {
  if (!settings::option_file(app, auto_advance)) return true;
  const std::optional<std::string> saved = settings::read_option(app, auto_advance);
  // A saved "0" answers false here without locking the catalog; no value, or any other text, goes
  // on to the library's older choice.
  if (saved == "0" || saved == "1") return saved == "1";
  return migrated_auto_advance(catalog).value_or(true);
}

SettingsResult<bool> settings_set_auto_advance(App& app, bool enabled) {
  return settings::write_flag(app, auto_advance, enabled);
}

// On until it is first saved. A file that cannot be read may have said no.
bool settings_cull_after_import_get(App& app) {
  const auto file = settings::option_file(app, cull_after_import);
  if (!file) return true;
  const auto found = files::stat_path(*file);
  // True only when the lookup fails with `not_found`; a failure of another kind gives false, so
  // the cull is not taken as on by default.
  const bool never_saved = !found && found.error().kind == IoErrorKind::not_found;
  return settings::read_flag(app, cull_after_import, never_saved);
}

SettingsResult<bool> settings_cull_after_import_set(App& app, bool enabled) {
  return settings::write_flag(app, cull_after_import, enabled);
}

}  // namespace

void add_settings_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, settings_auto_advance);
  table.document(
      "settings_auto_advance",
      "Whether a decision moves on to the next photo. On by default; a choice kept from version "
      "1.3 of a converted library wins over that, and the user's own choice wins over both.");
  COMMAND(table, sync, settings_set_auto_advance, "enabled");
  table.document("settings_set_auto_advance", "Saves the choice and answers what was saved.");
  COMMAND(table, sync, settings_cull_after_import_get);
  table.document("settings_cull_after_import_get",
                 "Whether a cull starts by itself when an import finishes. On until the user saves "
                 "a choice, and when there is no settings folder.");
  COMMAND(table, sync, settings_cull_after_import_set, "enabled");
  table.document("settings_cull_after_import_set", "Saves the choice and answers what was saved.");
}

}  // namespace vorlen::cull
