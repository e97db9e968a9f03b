#include "native/cull/area.h"

#include "catalog/edits/bursts/rebuild.h"
#include "native/cull/activity.h"
#include "native/cull/commands.h"
#include "native/cull/pass_state.h"
#include "native/cull/preview_purge.h"
#include "native/library/lifecycle/library_state.h"

namespace vorlen::cull {

void add_commands(bridge::CommandTable& table) {
  add_burst_commands(table);
  add_decision_commands(table);
  add_grid_action_commands(table);
  add_pass_commands(table);
  add_removal_commands(table);
  add_settings_commands(table);
  add_shoot_commands(table);
}

void add_states(App& app) {
  app.add_state<PassState>(app.state<library::CatalogState>());
  app.add_state<CullActivity>(app.state<preview::CullingActivity>(), app.clock());
  app.add_state<catalog::bursts::BurstRebuilder>();
  // An opening starts with an empty history, so every removal of the last session is for good.
  PreviewPurge& purge = app.add_state<PreviewPurge>(app);
  app.state<library::LibraryState>().on_resume_background.add([&purge] { purge.request(); });
}

}  // namespace vorlen::cull
