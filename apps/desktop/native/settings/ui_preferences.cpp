/*
 * Stores the interface's preferences as text pairs, most keys in one shared JSON file and four in
 * small files of their own. Reading starts from the shared file and lays the single values over
 * it; writing picks the file by key. Each change rereads, edits and replaces the shared file, so
 * the commands hold the state's mutex throughout. A file that exists but cannot be read is noted
 * in the result, and that note blocks writing over it.
 */
#include "native/settings/ui_preferences.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "files/replace_file.h"

namespace vorlen::ui_preferences {
namespace {

constexpr std::string_view shared_file = "ui-preferences.json";
// Applies to writing as well as reading, so that no file is written that would be too large to
// read back.
constexpr std::size_t max_bytes = 65'536;

struct PreferencesError {
  std::string message = "the preferences could not be saved";
};

// A file that is damaged is replaced by the next write; one that is there but cannot be read, for
// its permissions or a failing disk, still holds the user's preferences, and is left alone.
bool is_unreadable(const IoError& error) {
  return error.kind != IoErrorKind::not_found && error.kind != IoErrorKind::invalid_data;
}

std::string unreadable_note(const Path& file) {
  return fmt::format(
      "Vorlen could not read your preferences in {}, so it uses the defaults until you quit, and "
      "keeps no change to them. Check that the file can be read, then open Vorlen again.",
      file.native());
}
JSON_RECORD(PreferencesError, message);

Failure classify(const PreferencesError&) {
  return Failure::expected(ErrorCode::io);
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, text) != words.end();
}

// A key is either one of the fixed words or the per-item prefix with an item after it.
// "vorlen.details.open:a/1" passes; the prefix with nothing behind it does not, nor does an item
// over 128 bytes or with a space.
bool allowed_key(std::string_view key) {
  constexpr std::string_view per_item = "vorlen.details.open:";
  if (!key.starts_with(per_item)) {
    return is_one_of(key, {"keybindings", "vorlen.sidebar", "vorlen.privacy", "vorlen.grid.view",
                           appearance_key, "vorlen.details.open", "vorlen.cull.details.position"});
  }
  const std::string_view item = key.substr(per_item.size());
  return !item.empty() && item.size() <= 128 && std::ranges::all_of(item, [](char c) {
    return text::is_alnum(c) || std::string_view("-/:_").contains(c);
  });
}

// One foreign key rejects the whole set, on reading as on writing.
bool is_storable(const UiPreferences& preferences) {
  return preferences.version == 1 && std::ranges::all_of(preferences.values, [](const auto& entry) {
           return allowed_key(entry.first);
         });
}

bool write_stored(const Path& folder, const UiPreferences& preferences) {
  const std::string contents = json::write(preferences);
  // The checks come before `replace_file` in the chain, so any that fails leaves the old file as
  // it was. `unreadable` matters most: the values are then mere defaults and would wipe out the
  // user's own.
  return !preferences.unreadable && contents.size() <= max_bytes && is_storable(preferences) &&
         files::replace_file(folder / shared_file, contents);
}

// The first bytes of a file; none when it cannot be read.
IoResult<std::string> read_head_or_error(const Path& path, std::size_t limit) {
  // A longer file is cut at the limit without an error, and a shorter one shrinks the buffer to
  // what was read.
  Bytes head(limit);
  const files::File file = TRY(files::open_path(path));
  head.resize(TRY(file.read_at(0, head)));
  return std::string(ByteView(head).text());
}

std::string read_head(const Path& path, std::size_t limit) {
  return read_head_or_error(path, limit).value_or("");
}

// Before there was a shared file, the appearance had one of its own.
UiPreferences read_older_appearance(const Path& folder) {
  UiPreferences preferences;
  const std::string word(text::trim(read_head(folder / "appearance", 32)));
  if (is_one_of(word, {"dark", "light", "system"}))
    preferences.values.emplace(appearance_key, word);
  return preferences;
}

using Text = std::optional<std::string>;

// A preference with a file of its own.
struct SingleValue {
  std::string_view key;
  std::string_view file;
  // Leaves room for more than the longest valid contents, so that extra text is seen and not cut
  // away: for a switch, "off" takes 3 of the 4 bytes, and "offx" is read whole and refused.
  std::size_t read_limit;
  // The value that a file's contents stand for, in its one written form.
  Text (*decode)(std::string_view contents);
  bool stored_as_json = false;
};

// Parsing and printing again gives the one written form: "+5" becomes "5", while "101" is out of
// range and gives nothing. `std::abs` works on an int here, so even the lowest 16-bit value does
// not overflow.
Text decode_warmth(std::string_view contents) {
  const auto warmth = text::parse_integer<std::int16_t>(text::trim(contents));
  return warmth && std::abs(*warmth) <= 100 ? Text(std::to_string(*warmth)) : Text();
}

// Text that does not parse becomes 0, which is not among the sizes and so gives nothing.
Text decode_interface_size(std::string_view contents) {
  const std::string size =
      std::to_string(text::parse_integer<std::int16_t>(text::trim(contents)).value_or(0));
  return is_one_of(size, {"100", "115", "130", "150"}) ? Text(size) : Text();
}

// Not trimmed, unlike the numbers: "on" with a newline behind it gives nothing.
Text decode_switch(std::string_view contents) {
  return is_one_of(contents, {"on", "off"}) ? Text(contents) : Text();
}

Text decode_rating_mapping(std::string_view contents) {
  const std::string word = json::read<std::string>(contents).value_or("");
  return is_one_of(word, {"flag_only", "one_star", "five_stars", "label_only"}) ? Text(word)
                                                                                : Text();
}

constexpr std::array<SingleValue, 4> single_values = {{
    {"vorlen.handoff.rating-mapping", "handoff-rating-mapping", 33, decode_rating_mapping, true},
    {"vorlen.warmth", "interface-warmth", 5, decode_warmth},
    {"vorlen.interfaceSize", "interface-size", 4, decode_interface_size},
    {"vorlen.singleKeyShortcuts", "single-key-shortcuts", 4, decode_switch},
}};

UiPreferences with_single_values(const Path& folder, UiPreferences preferences) {
  for (const SingleValue& single : single_values) {
    const IoResult<std::string> contents =
        read_head_or_error(folder / single.file, single.read_limit);
    // Only the first unreadable file is named, and a note from the shared file is kept over it.
    // The other values are still read.
    if (!contents && is_unreadable(contents.error()) && !preferences.unreadable) {
      preferences.unreadable = unreadable_note(folder / single.file);
    }
    // Missing, unreadable or damaged files reach `decode` as text that gives nothing, and the key
    // is then left out.
    if (Text value = single.decode(contents.value_or(""))) {
      preferences.values[std::string(single.key)] = std::move(*value);
    }
  }
  return preferences;
}

bool write_single_value(const Path& folder, const SingleValue& single, const std::string& value) {
  const std::string contents = single.stored_as_json ? json::write(value) : value;
  // One byte is enough to learn whether the file can be read. A missing file may be created, but
  // an unreadable one is not overwritten.
  const IoResult<std::string> before = read_head_or_error(folder / single.file, 1);
  if (!before && is_unreadable(before.error())) return false;
  // The value must come back from its own contents unchanged, so only the written form is
  // accepted: "5" is stored, "+5" is refused because it decodes to "5".
  return single.decode(contents) == value && files::replace_file(folder / single.file, contents);
}

UiPreferences ui_preferences_get(App& app, PreferencesState& state) {
  const std::scoped_lock lock(state.mutex);
  if (!app.data_folder()) return {.local_storage_imported = true};
  return with_single_values(*app.data_folder(), read_stored(*app.data_folder()));
}

Result<void, PreferencesError> ui_preferences_set(App& app, PreferencesState& state,
                                                  const std::string& key,
                                                  const std::string& value) {
  const std::scoped_lock lock(state.mutex);
  // The appearance has a command of its own, which changes the window too.
  if (!app.data_folder() || key == appearance_key) return fail(PreferencesError());
  // The four keys with their own files are refused by `allowed_key`, so they have to be told apart
  // before `store` is reached.
  const auto* single = std::ranges::find(single_values, key, &SingleValue::key);
  const bool saved = single != single_values.end()
                         ? write_single_value(*app.data_folder(), *single, value)
                         : store(*app.data_folder(), key, value);
  if (!saved) return fail(PreferencesError());
  return {};
}

// Takes over, once, what the interface used to keep in its browser storage.
Result<UiPreferences, PreferencesError> ui_preferences_import(App& app, PreferencesState& state,
                                                              Values values) {
  const std::scoped_lock lock(state.mutex);
  if (!app.data_folder()) return fail(PreferencesError());
  UiPreferences preferences = read_stored(*app.data_folder());
  // Sets the flag and tests its old value in one step. A second import writes nothing and answers
  // what is stored; if the write fails, the flag was set only in this copy and the import can be
  // tried again.
  if (!std::exchange(preferences.local_storage_imported, true)) {
    // Merging keeps the entries already present, so a saved preference wins over the imported one
    // of the same key.
    preferences.values.merge(values);
    if (!write_stored(*app.data_folder(), preferences)) return fail(PreferencesError());
  }
  return with_single_values(*app.data_folder(), std::move(preferences));
}

}  // namespace

// Distinguishes three cases: no file leads to the older appearance file, an unreadable one gives
// defaults with a note, and damaged or unstorable contents give defaults without a note, so the
// next write may replace them.
UiPreferences read_stored(const Path& folder) {
  const IoResult<std::string> contents = files::read_text(folder / shared_file, max_bytes);
  if (!contents && contents.error().kind == IoErrorKind::not_found)
    return read_older_appearance(folder);
  if (!contents && is_unreadable(contents.error())) {
    return {.local_storage_imported = true, .unreadable = unreadable_note(folder / shared_file)};
  }
  auto stored = json::read<UiPreferences>(contents.value_or(""));
  if (stored) stored->unreadable.reset();  // Only ever learnt from reading.
  return stored && is_storable(*stored) ? *stored : UiPreferences{.local_storage_imported = true};
}

// Reads, changes and replaces the whole file without locking, so the caller must hold the
// preferences mutex, or two changes at once could lose one. An unknown key or an unreadable file
// makes it answer false.
bool store(const Path& folder, std::string_view key, std::string_view value) {
  UiPreferences preferences = read_stored(folder);
  preferences.values[std::string(key)] = value;
  return write_stored(folder, preferences);
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, ui_preferences_get);
  COMMAND(table, sync, ui_preferences_import, "values");
  COMMAND(table, sync, ui_preferences_set, "key", "value");
}

}  // namespace vorlen::ui_preferences
