#include "native/companion/commands.h"

#include "native/bridge/app.h"
#include "native/companion/auth/config.h"
#include "native/companion/auth/connect.h"

namespace vorlen::companion_ipc {
namespace {

// Whether this build offers phone sync at all.
bool companion_request_visible(App& app) {
  return companion_cloud::base(app.settings()).has_value();
}

Result<void, companion_auth::Error> companion_cancel_connect(App& app) {
  if (!companion_cloud::base(app.settings())) return fail(companion_auth::Error::unavailable);
  companion_auth::cancel_connect();
  return {};
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, companion_request_visible);
  COMMAND(table, sync, companion_cancel_connect);
}

}  // namespace vorlen::companion_ipc
