/*
 * Loads, changes and saves the privacy record. load accepts the current form or converts the older
 * one; transition edits a record in place for the running channel, while updated returns a changed
 * copy or nothing. Neither touches the disk, so the caller has to pass the result to save, and
 * turn to revoke_after_failed_save if that fails.
 */
#include "native/telemetry/privacy/choices.h"

#include "files/replace_file.h"

namespace vorlen::privacy {

JSON_RECORD_WITH(PrivacyRecord, strict, version, choices, last_channel, release_checked,
                 release_prompt_pending, release_reset_keys, first_run_pending);

namespace {

// The file's earlier form.
struct Legacy {
  bool analytics = false;
  bool error_reports = false;
  bool timings = false;
};
JSON_RECORD_WITH(Legacy, strict, analytics, error_reports, timings);

// The old form does not say who chose, so true counts as the user's choice and false as the
// default. It has no linking, which stays off.
PrivacyRecord migrated(const Legacy& legacy) {
  const auto choice = [](bool on) { return Choice{on, on ? SetBy::user : SetBy::default_}; };
  return {
      .choices = {choice(legacy.analytics), choice(legacy.error_reports), choice(legacy.timings)},
      .first_run_pending = true};
}

// An answer cannot pass a choice off as the default when it is not.
bool keeps_to_defaults(PrivacyChoices choices, BuildChannel channel) {
  // The default is on in beta and off in release and dev: {true, default_} is refused in a
  // release, {false, default_} in a beta.
  for (const PrivacyKey key : all_values<PrivacyKey>()) {
    if (choices[key].set_by == SetBy::default_ &&
        choices[key].value != (channel == BuildChannel::beta))
      return false;
  }
  return true;
}

// In place, because whatever stopped the save may also stop a new file from being made.
IoResult<void> overwrite(const files::Dir& folder, const std::string& name, ByteView contents) {
  const files::File file = TRY(folder.open_or_create(name));
  // The new text may be shorter than the old, whose tail would otherwise remain.
  TRY(file.clear());
  TRY(file.write_all(contents));
  return file.sync();
}

}  // namespace

Choice& PrivacyChoices::operator[](PrivacyKey key) {
  // The order has to match PrivacyKey, whose value is the index.
  return *std::array{&analytics, &error_reports, &timings, &linking}.at(
      static_cast<std::size_t>(key));
}

std::optional<PrivacyRecord> load(const Path& path) {
  const std::string contents = files::read_text(path, 16'384).value_or("");
  if (auto record = json::read<PrivacyRecord>(contents).ok())
    return record->version == 2 ? record : std::nullopt;
  if (const auto legacy = json::read<Legacy>(contents)) return migrated(*legacy);
  return std::nullopt;
}

IoResult<void> save(const Path& path, const PrivacyRecord& record) {
  return files::replace_file(path, json::write(record));
}

bool revoke_after_failed_save(const Path& path, PrivacyRecord record) {
  const IoResult<files::Dir> folder = files::Dir::open(path.parent_path());
  // Without a folder there is no file that could grant anything; any other error leaves that open
  // and answers false.
  if (!folder) return folder.error().kind == IoErrorKind::not_found;
  const std::string name = path.filename();
  const IoResult<files::Metadata> found = folder->stat(name);
  if (!found) return found.error().kind == IoErrorKind::not_found;

  for (const PrivacyKey key : all_values<PrivacyKey>()) record.choices[key] = {false, SetBy::user};
  if (found->is_file() && overwrite(*folder, name, json::write(record))) return true;
  // Removal is the fallback when overwriting fails. A link is itself removed rather than written
  // through, and a directory is left alone.
  return (found->is_file() || found->kind == files::FileKind::symlink) && folder->remove_file(name);
}

bool transition(PrivacyRecord& record, BuildChannel channel) {
  if (channel == BuildChannel::release && !std::exchange(record.release_checked, true)) {
    record.release_reset_keys.clear();
    for (const PrivacyKey key : all_values<PrivacyKey>()) {
      Choice& choice = record.choices[key];
      // The exchange switches the choice off and yields its old value, so only what was on is
      // listed: {true, default_} is reset and listed, {true, user} stays on.
      if (choice.set_by == SetBy::default_ && std::exchange(choice.value, false))
        record.release_reset_keys.push_back(key);
    }
    record.release_prompt_pending = !record.release_reset_keys.empty();
  }
  return std::exchange(record.last_channel, channel) != channel;
}

std::optional<PrivacyRecord> updated(const std::optional<PrivacyRecord>& current,
                                     BuildChannel channel, const PrivacyUpdate& update) {
  PrivacyRecord record = current.value_or(
      PrivacyRecord{.last_channel = channel, .release_checked = channel == BuildChannel::release});
  if (const auto* answer = std::get_if<FirstRun>(&update)) {
    // A first-run answer is taken once: either there is no record yet, or the one there still has
    // the offer pending.
    if ((current && !current->first_run_pending) || !keeps_to_defaults(answer->choices, channel))
      return std::nullopt;
    record.choices = answer->choices;
    record.first_run_pending = false;
  } else if (const auto* change = std::get_if<Change>(&update)) {
    // first_run_pending is left as it is, so a migrated record still accepts a first-run answer
    // after this.
    record.choices[change->key] = {change->value, SetBy::user};
  } else {
    record.release_prompt_pending = false;
    record.release_reset_keys.clear();
  }
  return record;
}

}  // namespace vorlen::privacy
