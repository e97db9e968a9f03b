#include "native/browse/area.h"

#include "catalog/search/trigram_index.h"
#include "native/bridge/reporting.h"
#include "native/browse/commands.h"
#include "native/browse/grid_state.h"
#include "native/browse/kept_selection.h"
#include "native/browse/online_roots.h"
#include "native/browse/previews/image_protocol.h"
#include "native/browse/search_counts.h"
#include "native/browse/shoot_answers.h"
#include "native/browse/shoot_summaries.h"
#include "native/library/catalog_revision.h"
#include "native/settings/ui_preferences.h"

namespace vorlen::browse {
namespace {

constexpr std::string_view grid_view_key = "vorlen.grid.view";

// What the page asks for first once a library is open: all its photos, sorted as the grid was
// left. A stored view that cannot be read leaves the page's own defaults.
catalog::GridOrder first_order(App& app) {
  catalog::GridOrder order;
  if (!app.data_folder()) return order;
  ui_preferences::Values values;
  {
    const std::scoped_lock lock(app.state<ui_preferences::PreferencesState>().mutex);
    values = ui_preferences::read_stored(*app.data_folder()).values;
  }
  const auto found = values.find(std::string(grid_view_key));
  if (found == values.end()) return order;
  const auto view = json::parse(found->second);
  if (!view) return order;
  if (const std::string* sort = (*view)["sort"].as_string())
    order.sort = from_name<catalog::GridSort>(*sort).value_or(order.sort);
  order.descending = (*view)["descending"].as_bool().value_or(false);
  return order;
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  table.add_event<image_protocol::PreviewsDiskFull>();
  image_protocol::add_commands(table);
  add_details_commands(table);
  add_grid_commands(table);
  add_grid_page_command(table);
  add_image_page_commands(table);
  add_reveal_commands(table);
  add_search_commands(table);
  add_shoot_list_commands(table);
}

void add_states(App& app) {
  app.add_state<GridState>(
      app.state<library::CatalogState>(), app.state<library::CatalogRevision>(),
      app.data_folder() ? std::optional(*app.data_folder() / "grid-layouts") : std::nullopt);
  app.add_state<ShootSummaries>(app.state<library::CatalogState>(),
                                app.state<library::CatalogRevision>());
  app.add_state<ShootAnswers>();
  app.add_state<RootProbes>(app.clock());
  // The page asks again how each folder and shoot is.
  app.state<RootProbes>().tell_when_known([&app] { library::publish_catalog_changed(app); });
  app.add_state<SearchCounts>();
  app.add_state<KeptSelection>();
  // Searching works without the index, and offers to try again if it could not be built.
  auto& state = app.state<library::CatalogState>();
  state.on_opened.add([&app] { app.state<SearchCounts>().forget(); });
  state.on_opened.add([&state] {
    if (const auto db = state.lock(); *db) (void)catalog::search::resume_trigram_rebuild(**db);
  });
  // The whole library's grid takes a while to read in a large one, and the page asks for it only
  // once it has loaded; reading it meanwhile brings the first paint forward.
  state.on_opened.add([&app] {
    (void)reported::spawn_detached("grid-read-ahead", std::nullopt,
                                   [&app] { app.state<GridState>().read_ahead(first_order(app)); });
  });
  // What was decided since is kept for the next opening, which then reads no rows for its grid.
  state.on_leaving.add([&app](library::Leaving) { app.state<GridState>().keep(); });
}

}  // namespace vorlen::browse
