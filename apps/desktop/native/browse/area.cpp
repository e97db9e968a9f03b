#include "native/browse/area.h"

#include "catalog/search/trigram_index.h"
#include "native/browse/commands.h"
#include "native/browse/grid_state.h"
#include "native/browse/online_roots.h"

namespace vorlen::browse {

void add_commands(bridge::CommandTable& table) {
  add_details_commands(table);
  add_grid_commands(table);
  add_grid_page_command(table);
  add_image_page_commands(table);
  add_reveal_commands(table);
  add_search_commands(table);
  add_shoot_list_commands(table);
}

void add_states(App& app) {
  app.add_state<GridState>(app.state<library::CatalogState>(),
                           app.state<library::CatalogRevision>());
  app.add_state<RootProbes>(app.clock());
  // Searching works without the index, and offers to try again if it could not be built.
  auto& state = app.state<library::CatalogState>();
  state.on_opened.add([&state] {
    if (const auto db = state.lock(); *db) (void)catalog::search::resume_trigram_rebuild(**db);
  });
}

}  // namespace vorlen::browse
