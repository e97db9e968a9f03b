/*
 * Registers the hand-off commands with the bridge and its states with the app, and ties both to
 * the catalog's life: running jobs are told when a library is left, and leftover temporary
 * manifests are swept when one is opened.
 */
#include "native/handoff/area.h"

#include "base/log.h"
#include "files/replace_file.h"
#include "native/handoff/commands.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/jobs/job_table.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/library/catalog_state.h"

namespace vorlen::handoff {
namespace {

// A crash while a job was being entered leaves a temporary manifest that no run will take up.
void remove_stale_manifest_temps(library::CatalogState& catalog) {
  // The catalog's lock is held only inside this lambda, so the sweep below does its disk work
  // without it.
  const std::optional<Path> store = [&]() -> std::optional<Path> {
    const auto writer = catalog.lock();
    return *writer ? manifest_store(**writer).ok() : std::nullopt;
  }();
  if (!store) return;
  const IoResult<std::size_t> swept = [&]() -> IoResult<std::size_t> {
    // TRY returns a failed open from the lambda, so it reaches the same check as a failed sweep.
    return files::remove_stale_temp_files(TRY(files::Dir::open(*store)));
  }();
  // A store that does not exist has nothing to sweep; other errors are only logged.
  if (!swept && swept.error().kind != IoErrorKind::not_found) {
    log_line("could not sweep the hand-off manifests' temporary files: {}", swept.error().message);
  }
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  add_destination_commands(table);
  add_edited_originals_command(table);
  add_prepare_command(table);
  add_preset_commands(table);
  add_report_commands(table);
  add_start_commands(table);
  add_status_commands(table);
}

void add_states(App& app) {
  app.add_state<HandoffDestinations>();
  HandoffJobs& jobs = app.add_state<HandoffJobs>();
  auto& catalog = app.state<library::CatalogState>();
  catalog.on_leaving.add([&jobs](library::Leaving) { jobs.leave(); });
  // The sweep takes the catalog's lock itself.
  catalog.on_opened.add([&catalog] { remove_stale_manifest_temps(catalog); });
}

}  // namespace vorlen::handoff
