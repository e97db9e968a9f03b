/*
 * Joins the application's areas into one program: their commands go into a table, their state
 * objects into the App, and start-up, shutdown, picture requests and dropped files are passed on
 * to them. Objects added by add_states are later looked up by type, so it has to run before
 * set_up, whose steps already use them. The steps of set_up and shut_down depend on their order.
 */
#include "native/shell/areas.h"

#include "base/log.h"
#include "files/replace_file.h"
#include "native/account/startup.h"
#include "native/bridge/held_events.h"
#include "native/bridge/reporting.h"
#include "native/bridge/writes_under_way.h"
#include "native/browse/area.h"
#include "native/browse/picture_scheme.h"
#include "native/browse/tiles/tile_protocol.h"
#include "native/browse/tiles/worker_mode.h"
#include "native/companion/commands.h"
#include "native/cull/area.h"
#include "native/guides/guides_commands.h"
#include "native/handoff/area.h"
#include "native/import/import_area.h"
#include "native/import/sources/source_commands.h"
#include "native/library/catalog_state.h"
#include "native/library/lifecycle/commands.h"
#include "native/library/lifecycle/startup.h"
#include "native/sample/area.h"
#include "native/settings/appearance.h"
#include "native/settings/preview_cache.h"
#include "native/settings/ui_preferences.h"
#include "native/shell/deep_link_dispatch.h"
#include "native/shell/plugin_commands.h"
#include "native/shell/quit.h"
#include "native/shell/relaunch.h"
#include "native/shell/telemetry_host.h"
#include "native/telemetry/commands.h"
#include "native/telemetry/pipeline.h"
#include "native/telemetry/population.h"
#include "native/updates/area.h"
#include "native/updates/content/feed.h"
#include "native/updates/switchover.h"
#include "preview/scheduler/culling_activity.h"

namespace vorlen::shell {
namespace {

// The settings and records in the data folder are each written through a temporary, which a crash
// leaves behind. Only one instance uses the folder, and nothing has been written yet.
void remove_stale_temps(const App& app) {
  if (!app.data_folder()) return;
  // TRY leaves the enclosing function on failure. The lambda gives it one that returns a result,
  // so errors from opening the folder and from sweeping it both end in `swept`.
  const IoResult<std::size_t> swept = [&]() -> IoResult<std::size_t> {
    return files::remove_stale_temp_files(TRY(files::Dir::open(*app.data_folder())));
  }();
  // A folder that does not exist yet has nothing to sweep. Other errors are logged and start-up
  // goes on.
  if (!swept && swept.error().kind != IoErrorKind::not_found) {
    log_line("could not sweep the data folder's temporary files: {}", swept.error().message);
  }
}

}  // namespace

void run_auxiliary_mode(const std::vector<std::string>& arguments) {
  switchover::dispatch_helper(arguments);
  tile_protocol::run_worker_if_requested(arguments);
}

// Needs no App: the bindings program and the command-name test build the table without starting
// the application. An area left out here is missing from the typed bindings as well.
bridge::CommandTable command_table() {
  bridge::CommandTable table;
  add_plugin_commands(table);
  bridge::add_commands(table);
  quit::add_commands(table);
  deep_link_dispatch::add_commands(table);
  ui_preferences::add_commands(table);
  appearance::add_commands(table);
  library::add_commands(table);
  import_ipc::add_commands(table);
  telemetry::add_commands(table);
  preview_cache::add_commands(table);
  tile_protocol::add_commands(table);
  browse::add_commands(table);
  cull::add_commands(table);
  handoff::add_commands(table);
  companion_ipc::add_commands(table);
  account_ipc::add_commands(table);
  updates::add_commands(table);
  relaunch::add_commands(table);
  guides_ipc::add_commands(table);
  sample_ipc::add_commands(table);
  return table;
}

void add_states(App& app) {
  app.add_state<bridge::HeldEvents>(app);
  app.add_state<bridge::WritesUnderWay>();
  app.add_state<deep_link_dispatch::CallbackInbox>();
  app.add_state<deep_link_dispatch::DeepLinkDispatcher>(app);
  app.add_state<quit::QuitState>(app);
  library::add_states(app);
  app.add_state<telemetry::PopulationCache>();
  app.add_state<ui_preferences::PreferencesState>();
  app.add_state<preview::CullingActivity>();
  picture_scheme::add_states(app);
  browse::add_states(app);
  cull::add_states(app);
  handoff::add_states(app);
  companion_ipc::add_states(app);
  import_ipc::add_states(app);
  account_ipc::add_states(app);
  updates::add_states(app);
  app.add_state<guides_ipc::GuidesStore>();
  sample_ipc::add_states(app);
}

void set_up(App& app, std::string interface_symbols, telemetry::Stage& stage) {
  using telemetry::Stage;
  // Set before the steps it describes, so that an exception leaves it at the right name: one
  // thrown while the library opens is found with library_open.
  stage = Stage::services;
  // Comes first, because a later sweep could delete a temporary that another step is still
  // writing.
  remove_stale_temps(app);
  if (!guides_ipc::initialize(app)) log_bare("vorlen: guide preferences unavailable");
  updates::select_channel(app);
  telemetry::startup(app, telemetry_host(app, std::move(interface_symbols)));
  content::start(app);  // Once reports are installed, so that its failures are noted.
  // Throws if a registered scheme fails the grammar. With a cloud host set, waiting call-backs
  // stay in their inbox until the account's set-up below.
  deep_link_dispatch::start(app);
  picture_scheme::set_up(app);
  import_ipc::set_up(app);
  stage = Stage::window;
  appearance::show_startup_window(app);
  stage = Stage::services;
  account_ipc::set_up(app);
  sample_ipc::set_up(app);
  stage = Stage::library_open;
  library::set_up(app);  // Last, since it may open a library.
  stage = Stage::services;
  companion_ipc::startup(app);
}

void serve_picture(App& app, const platform::SchemeRequest& request,
                   platform::SchemeResponder respond) {
  picture_scheme::handle(app, request, std::move(respond));
}

void take_dropped_files(App& app, const std::vector<Path>& paths) {
  import_ipc::handle_drop(app, paths);
}

void shut_down(App& app) {
  // Roughly the reverse of set_up: the companion, started after the library, stops before the
  // catalog is told to quit. Telemetry goes last, so that it is still running while the others
  // close.
  companion_ipc::shut_down(app);
  app.state<library::CatalogState>().quit();
  telemetry::shut_down(app);
}

}  // namespace vorlen::shell
