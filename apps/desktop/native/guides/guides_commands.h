#pragma once

#include <variant>

#include "base/json/union.h"
#include "native/bridge/commands.h"
#include "native/guides/guides_state.h"
#include "native/library/catalog_state.h"

// How the interface reads and changes the guides, and the facts of the open library that the
// first-run checklist compares with its thresholds.
namespace vorlen::guides_ipc {

struct TipsEnabledChange {
  bool enabled = false;
};
JSON_RECORD(TipsEnabledChange, enabled);
struct ChecklistHiddenChange {
  bool hidden = false;
};
JSON_RECORD(ChecklistHiddenChange, hidden);
struct ChecklistCollapsedChange {
  bool collapsed = false;
};
JSON_RECORD(ChecklistCollapsedChange, collapsed);
struct GuideChange {
  GuideId id = GuideId::start_import;
  std::uint32_t version = 0;
  GuideStatus state = GuideStatus::completed;
};
JSON_RECORD(GuideChange, id, version, state);
struct BeaconChange {
  GuideId id = GuideId::start_import;
  std::uint32_t first_launch = 0;
  std::uint32_t launches = 0;
};
JSON_RECORD(BeaconChange, id, first_launch, launches);
struct BeaconRemoveChange {
  GuideId id = GuideId::start_import;
};
JSON_RECORD(BeaconRemoveChange, id);
struct FirstRunSampleChange {
  FirstRunSample state = FirstRunSample::pending;
};
JSON_RECORD(FirstRunSampleChange, state);
struct TourCulledChange {};
struct ResetTipsChange {};

using GuidesStateUpdate =
    std::variant<TipsEnabledChange, ChecklistHiddenChange, ChecklistCollapsedChange, GuideChange,
                 BeaconChange, BeaconRemoveChange, FirstRunSampleChange, TourCulledChange,
                 ResetTipsChange>;
JSON_UNION(GuidesStateUpdate, tagged("kind"), tips_enabled, checklist_hidden, checklist_collapsed,
           guide, beacon, beacon_remove, first_run_sample, tour_culled, reset_tips);

// Applies one update to `state`. False, leaving it as it was, when the update is refused.
bool apply(GuidesState& state, const GuidesStateUpdate& update);

// Counts saturate at the largest guide threshold. Never enumerate photo rows.
struct GuidesLibraryFacts {
  std::uint32_t own_photo_count = 0;
  std::uint32_t verdict_count = 0;
  bool has_cull_pass = false;
  bool has_handoff = false;
};
JSON_RECORD_WITH(GuidesLibraryFacts, camel_case, own_photo_count, verdict_count, has_cull_pass,
                 has_handoff);

// The facts of a catalog whose sample photos lie under `sample_root`.
SqlResult<GuidesLibraryFacts> library_facts(sqlite::Connection& db, const Path& sample_root);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::guides_ipc
