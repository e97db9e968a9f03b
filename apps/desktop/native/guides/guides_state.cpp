/*
 * Keeps the guide state in one JSON file and one copy in memory. The store's first operation runs
 * `launch`, which reads and checks the file, counts the launch and saves; later operations use the
 * held copy under one mutex, and each accepted change is saved at once. An unusable file gives way
 * to a fresh state and is renamed aside before the new one is written. A failed save is reported
 * in the snapshot, not as an error, so the process carries on from memory.
 */
#include "native/guides/guides_state.h"

#include <algorithm>

#include "base/scope_exit.h"
#include "base/uuid.h"
#include "files/dir.h"
#include "native/settings/option_files.h"

namespace vorlen::guides_ipc {
namespace {

using settings::SettingsError;
using settings::SettingsErrorCode;

constexpr std::uint64_t max_file_bytes = 1'048'576;
constexpr std::uint32_t max_count = 1'000'000;
constexpr std::size_t max_version_bytes = 128;
constexpr std::size_t max_entries = 1'000;

SettingsError unavailable() {
  return {SettingsErrorCode::unavailable, "Guide preferences are unavailable"};
}

// Checked on reading only. Whatever changes the state must keep within these bounds, or the next
// launch will reject the file.
bool within_limits(const GuidesState& state) {
  const auto guide_fits = [](const auto& entry) {
    return entry.second.version >= 1 && entry.second.version <= max_count;
  };
  const auto beacon_fits = [](const auto& entry) {
    return entry.second.first_launch <= max_count && entry.second.launches <= max_count;
  };
  return state.schema == 1 && state.launches <= max_count &&
         state.first_seen_version.size() <= max_version_bytes &&
         state.last_seen_version.size() <= max_version_bytes &&
         state.guides.by_key.size() <= max_entries && state.beacons.by_key.size() <= max_entries &&
         std::ranges::all_of(state.guides.by_key, guide_fits) &&
         std::ranges::all_of(state.beacons.by_key, beacon_fits);
}

// "guides.json" with its extension replaced: "guides.json.tmp", "guides.json.unreadable-<uuid>".
std::string sibling_name(const Path& path, std::string_view extension) {
  // The stem is "guides", so callers pass an extension that itself begins with "json.".
  return path.stem().native() + "." + std::string(extension);
}

IoResult<void> move_aside(const Path& path) {
  const std::optional<files::Dir> folder = TRY(if_found(files::Dir::open(path.parent_path())));
  const std::string name = path.filename().native();
  // With no folder or no file there is nothing to move, which counts as success and lets the
  // caller clear the quarantine.
  if (!folder || !TRY(if_found(folder->stat(name)))) return {};
  return folder->rename(name, *folder, sibling_name(path, "json.unreadable-" + Uuid::v4().text()));
}

IoResult<void> write_through_temp(const files::Dir& folder, const Path& path,
                                  const GuidesState& state) {
  const std::string temp = sibling_name(path, "json.tmp");
  bool published = false;
  // Runs on each early return below. `published` keeps it from acting once the rename is done.
  const ScopeExit remove_temp([&] {
    if (!published) (void)folder.remove_file(temp);
  });
  {
    // The inner block closes the file before it is renamed. The sync comes before the rename too,
    // so the final name is not given to contents that have yet to reach the disk.
    const files::File file = TRY(folder.open_or_create(temp));
    // A temporary file left by an earlier run may be longer than the new text.
    TRY(file.clear());
    TRY(file.write_all(json::write(state)));
    TRY(file.sync());
  }
  TRY(folder.rename(temp, folder, path.filename().native()));
  published = true;
  return {};
}

}  // namespace

GuidesState GuidesState::fresh(std::string_view version) {
  return {.first_seen_version = std::string(version), .last_seen_version = std::string(version)};
}

Result<GuidesState, std::string> parse_state(std::string_view bytes) {
  GuidesState state =
      TRY(json::read<GuidesState>(bytes).map_error([](const json::Error& e) { return e.message; }));
  if (!within_limits(state)) return fail(std::string("a value is out of bounds"));
  return state;
}

IoResult<void> save(const Path& path, const GuidesState& state, Quarantine& quarantine) {
  if (quarantine.pending) {
    // If the move fails, nothing is written, so the damaged file is not overwritten.
    TRY(move_aside(path));
    quarantine.pending = false;
  }
  const files::Dir folder = TRY(files::Dir::create_all(path.parent_path()));
  return write_through_temp(folder, path, state);
}

Launched launch(const Path& path, std::string_view version) {
  const IoResult<std::string> bytes = files::read_text(path, max_file_bytes);
  Result<GuidesState, std::string> loaded =
      bytes ? parse_state(*bytes) : Result<GuidesState, std::string>(fail(bytes.error().message));
  // No file is the normal first launch. Other read failures, such as a file over the size limit,
  // count as load errors.
  const bool missing = !bytes && bytes.error().kind == IoErrorKind::not_found;

  Launched launched;
  launched.snapshot.load_error = !loaded && !missing;
  GuidesState& state = launched.snapshot.state =
      loaded ? std::move(*loaded) : GuidesState::fresh(version);
  // Must be taken before the next line overwrites it. In a fresh state it is already `version`.
  launched.snapshot.previous_version = state.last_seen_version;
  state.last_seen_version = std::string(version);
  // Stops at 1,000,000, because a count of 1,000,001 would fail the check at the next launch.
  state.launches = std::min(state.launches + 1, max_count);
  for (auto& [key, beacon] : state.beacons.by_key) {
    beacon.launches = std::min(beacon.launches + 1, max_count);
  }
  // Set before the save, which is what moves the damaged file aside.
  launched.quarantine.pending = launched.snapshot.load_error;
  launched.snapshot.save_error = !save(path, state, launched.quarantine);
  return launched;
}

template <class Work>
auto GuidesStore::with_held(const App& app, Work work) -> settings::SettingsResult<GuidesSnapshot> {
  const Path path = TRY(settings::option_file(app, "guides.json"));
  const std::scoped_lock lock(mutex_);
  if (unavailable_) return fail(unavailable());
  try {
    if (!held_) {
      Launched launched = launch(path, bridge::app_version);
      // Filled only when `launch` has returned, and then kept, so the launch is counted once.
      held_ = Held{std::move(launched.snapshot), launched.quarantine};
    }
    return work(path, *held_);
  } catch (...) {
    unavailable_ = true;  // What it holds may be half changed.
    throw;
  }
}

settings::SettingsResult<GuidesSnapshot> GuidesStore::read(const App& app) {
  return with_held(app, [](const Path&, const Held& held) { return held.snapshot; });
}

settings::SettingsResult<GuidesSnapshot> GuidesStore::change(const App& app, const Change& change) {
  return with_held(
      app, [&](const Path& path, Held& held) -> settings::SettingsResult<GuidesSnapshot> {
        // Edits a copy, so that a refused change leaves the held state as it was.
        GuidesState changed = held.snapshot.state;
        if (!change(changed)) {
          return fail(SettingsError{SettingsErrorCode::not_allowed, "Invalid guide preference"});
        }
        held.snapshot.state = std::move(changed);
        // The change stays in memory even if this fails. Each save writes the whole state, so the
        // next one that succeeds includes it.
        held.snapshot.save_error = !save(path, held.snapshot.state, held.quarantine);
        return held.snapshot;
      });
}

settings::SettingsResult<void> initialize(App& app) {
  TRY(app.state<GuidesStore>().read(app));
  return {};
}

}  // namespace vorlen::guides_ipc
