#include "native/browse/area.h"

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
  add_shoot_list_commands(table);
}

void add_states(App& app) {
  app.add_state<GridState>(app.state<library::CatalogState>(),
                           app.state<library::CatalogRevision>());
  app.add_state<RootProbes>(app.clock());
}

}  // namespace vorlen::browse
