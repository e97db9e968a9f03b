#pragma once

#include <map>
#include <mutex>

#include "native/bridge/commands.h"

// The interface's own preferences, as texts under known keys. Most share one JSON file; those that
// the native side checks have a small file each.
namespace vorlen::ui_preferences {

constexpr std::string_view appearance_key = "vorlen.appearance";

using Values = std::map<std::string, std::string>;

struct UiPreferences {
  std::uint32_t version = 1;
  // Also true once the file was found unusable, so that no import runs over a damaged one.
  bool local_storage_imported = false;
  Values values;
  // Never stored: set when a file of the preferences is there but could not be read, so that the
  // defaults serve this run and nothing is written over what the file still holds.
  std::optional<std::string> unreadable = std::nullopt;
};
JSON_RECORD(UiPreferences, version, local_storage_imported, values, (unreadable, omit_none));

// Held while the files are read or written.
struct PreferencesState {
  std::mutex mutex;
};

// What the shared file holds; no values when it is unusable or cannot be read.
UiPreferences read_stored(const Path& folder);
// Sets one value in the shared file. Answers whether it was saved.
[[nodiscard]] bool store(const Path& folder, std::string_view key, std::string_view value);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::ui_preferences
