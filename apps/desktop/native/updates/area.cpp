/*
 * Gathers the commands and states of the update channel, the update IPC and the content messages,
 * so that the application adds them with one call each.
 */
#include "native/updates/area.h"

#include "native/updates/content/commands.h"
#include "native/updates/content/feed.h"
#include "native/updates/update_channel.h"
#include "native/updates/update_ipc.h"

namespace vorlen::updates {

void add_commands(bridge::CommandTable& table) {
  update_channel::add_commands(table);
  update_ipc::add_commands(table);
  content::add_commands(table);
}

void add_states(App& app) {
  app.add_state<update_channel::ChannelState>();
  app.add_state<update_ipc::StagedUpdate>();
  app.add_state<update_ipc::UndoneUpdate>();
  app.add_state<content::ContentState>();
}

// Only the effect of the read matters here, so a missing channel goes unreported.
void select_channel(App& app) {
  (void)update_channel::selected(app);
}

}  // namespace vorlen::updates
