#include "native/handoff/area.h"

#include "native/handoff/commands.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/jobs/job_table.h"
#include "native/library/catalog_state.h"

namespace vorlen::handoff {

void add_commands(bridge::CommandTable& table) {
  add_destination_commands(table);
  add_prepare_command(table);
  add_preset_commands(table);
  add_report_commands(table);
  add_start_commands(table);
  add_status_commands(table);
}

void add_states(App& app) {
  app.add_state<HandoffDestinations>();
  HandoffJobs& jobs = app.add_state<HandoffJobs>();
  app.state<library::CatalogState>().on_leaving.add([&jobs](library::Leaving) { jobs.leave(); });
}

}  // namespace vorlen::handoff
