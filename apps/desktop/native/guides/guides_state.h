#pragma once

#include <map>
#include <mutex>

#include "base/json/record.h"
#include "files/descriptor.h"
#include "native/bridge/app.h"
#include "native/settings/settings_error.h"
#include "native/telemetry/vocabulary/names.h"

// What the tips, tours, beacons and the first-run checklist remember across launches: one small
// file, `guides.json`, read once a process and held in memory.
namespace vorlen::guides_ipc {

// The same in the guides' analytics events.
using telemetry::GuideId;
NAMED_ENUM(GuideStatus, completed, dismissed, declined, ended);
NAMED_ENUM(FirstRunSample, pending, imported, skipped, failed, cancelled);

struct GuideRecord {
  std::uint32_t version = 1;
  GuideStatus state = GuideStatus::completed;
};
JSON_RECORD_WITH(GuideRecord, camel_case, version, state);

struct BeaconRecord {
  std::uint32_t first_launch = 0;
  std::uint32_t launches = 0;
};
JSON_RECORD_WITH(BeaconRecord, camel_case, first_launch, launches);

// Entries by key in byte order. Unlike a plain map, a key given twice takes the later entry, and
// keys that name no guide are kept as they are.
template <class T>
struct Entries {
  std::map<std::string, T> by_key;

  bool operator==(const Entries&) const = default;
};

struct GuidesState {
  std::uint32_t schema = 1;
  std::string first_seen_version;
  std::string last_seen_version;
  bool tips_enabled = true;
  bool checklist_hidden = false;
  bool checklist_collapsed = false;
  bool upgraded_from13 = false;
  Entries<GuideRecord> guides;
  Entries<BeaconRecord> beacons;
  FirstRunSample first_run_sample = FirstRunSample::pending;
  bool tour_culled = false;
  std::uint32_t launches = 0;

  // A state made at the first launch of `version`.
  static GuidesState fresh(std::string_view version);
};
JSON_RECORD_WITH(GuidesState, camel_case, schema, first_seen_version, last_seen_version,
                 tips_enabled, checklist_hidden, (checklist_collapsed, defaulted), upgraded_from13,
                 guides, beacons, first_run_sample, tour_culled, launches);

struct GuidesSnapshot {
  GuidesState state;
  // The file was there at launch but unusable. Fixed for the process.
  bool load_error = false;
  // The latest save failed.
  bool save_error = false;
  // The previous launch version, stable through all reads in this process.
  std::string previous_version;
};
JSON_RECORD_WITH(GuidesSnapshot, camel_case, state, load_error, save_error, previous_version);

// The stored state, read from `bytes` and checked against its limits.
Result<GuidesState, std::string> parse_state(std::string_view bytes);

// An unusable file found at launch, to be set aside by the first save that manages to move it.
// A save that fails after the move must not make the next one move the good file aside.
struct Quarantine {
  bool pending = false;
};

// Writes `state` to `path` through a temporary file; first moves aside what is at `path` when
// `quarantine` is pending, and clears it once that has been done.
IoResult<void> save(const Path& path, const GuidesState& state, Quarantine& quarantine);

// The launch bookkeeping: reads the file, counts the launch and writes it back. Never fails.
struct Launched {
  GuidesSnapshot snapshot;
  Quarantine quarantine;
};
Launched launch(const Path& path, std::string_view version);

// The one copy of the state in this process. It is empty until the first operation counts the
// launch, and unusable for good once an operation failed unexpectedly while holding it.
class GuidesStore {
 public:
  using Change = std::function<bool(GuidesState&)>;  // False refuses the change.

  // Reads the snapshot, counting the launch first if nobody has.
  settings::SettingsResult<GuidesSnapshot> read(const App& app);
  // Applies `change` and saves. A refused change is `not_allowed`; a failed save is no failure.
  settings::SettingsResult<GuidesSnapshot> change(const App& app, const Change& change);

 private:
  struct Held {
    GuidesSnapshot snapshot;
    Quarantine quarantine;
  };

  template <class Work>
  auto with_held(const App& app, Work work) -> settings::SettingsResult<GuidesSnapshot>;

  std::mutex mutex_;
  std::optional<Held> held_;
  bool unavailable_ = false;
};

// The first step of start-up: counts the launch.
settings::SettingsResult<void> initialize(App& app);

}  // namespace vorlen::guides_ipc

namespace vorlen::json {

template <class T>
struct Codec<guides_ipc::Entries<T>> {
  static Status read(const Value& value, guides_ipc::Entries<T>& out) {
    const Object* members = value.as_object();
    if (members == nullptr) return fail(invalid_type(value, "a map"));
    out.by_key.clear();
    for (const Member& member : *members) {
      T& entry = out.by_key[member.key] = T{};
      TRY(read_into(member.value, entry));
    }
    return {};
  }
  static Value write(const guides_ipc::Entries<T>& entries) { return to_value(entries.by_key); }
  static std::string typescript(TypeScript& types) {
    return Codec<std::map<std::string, T>>::typescript(types);
  }
};

}  // namespace vorlen::json
