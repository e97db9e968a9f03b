#include <gmock/gmock.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/shell/areas.h"
#include "native/telemetry/vocabulary/names.h"

namespace vorlen::shell {
namespace {

// A failure report names its command from a closed list, and drops a name that the list lacks, so
// a command left out of it fails out of sight. Not named: the window's own "plugin:…" commands,
// the telemetry's intake, whose failures cannot be reported through itself, and the page's
// plumbing of events, quits and restarts.
TEST(CommandNames, EveryCommandIsNamedInTheFailureReports) {
  const std::set<std::string_view> unreported = {"page_listens",
                                                 "quit_reply",
                                                 "update_relaunch",
                                                 "telemetry_app_paint",
                                                 "telemetry_capture",
                                                 "telemetry_capture_fallbacks",
                                                 "telemetry_consent",
                                                 "telemetry_fallback_epoch",
                                                 "telemetry_flush_spans",
                                                 "telemetry_privacy",
                                                 "telemetry_send_feedback",
                                                 "telemetry_span",
                                                 "telemetry_span_epoch",
                                                 "telemetry_thumbnail_visible",
                                                 "telemetry_ui_error"};
  const bridge::CommandTable table = command_table();
  std::vector<std::string> unnamed;
  for (const bridge::Command* command : table.commands()) {
    if (command->name.starts_with("plugin:") || unreported.contains(command->name)) continue;
    if (!from_name<telemetry::Command>(command->name)) unnamed.emplace_back(command->name);
  }
  EXPECT_THAT(unnamed, ::testing::IsEmpty());
}

}  // namespace
}  // namespace vorlen::shell
