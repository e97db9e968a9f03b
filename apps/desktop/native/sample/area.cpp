/*
 * Hooks the sample pack into the application: commands and a status event into the table, its
 * service into the app's states, and handlers onto library and import events. `set_up` looks up
 * the states it subscribes to, so they must be added before it runs.
 */
#include "native/sample/area.h"

#include "native/import/jobs/import_jobs.h"
#include "native/library/catalog_state.h"
#include "native/library/lifecycle/library_state.h"
#include "native/sample/lifecycle.h"
#include "native/sample/preconditions.h"

namespace vorlen::sample_ipc {

void add_commands(bridge::CommandTable& table) {
  add_status_commands(table);
  add_lifecycle_commands(table);
  add_run_commands(table);
  table.add_event<SampleStatus>();
}

void add_states(App& app) {
  const std::optional<pack::Pinned> pack = pinned(app);
  // Without a pinned pack the service starts with 0 bytes.
  app.add_state<SampleService>(pack ? pack->bytes : 0);
}

void set_up(App& app) {
  // Not while the library is being installed: the pack's folder may be on a slow drive.
  app.state<library::LibraryState>().on_resume_background.add([&app] { retry_cleanup(app); });
  app.state<library::LibraryState>().on_selected.add(
      [&app](library::Commit) { library_selected(app); });
  app.state<import_ipc::ImportJobs>().on_own_import_started.add(
      [&app] { own_import_started(app); });
}

}  // namespace vorlen::sample_ipc
