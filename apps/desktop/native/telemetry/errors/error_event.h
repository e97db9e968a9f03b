#pragma once

#include "native/telemetry/standing.h"
#include "native/telemetry/vocabulary/ui_error.h"

namespace vorlen::telemetry {

NAMED_ENUM(ErrorLevel, warning, error, fatal);

using Tags = std::map<std::string, std::string>;

struct Breadcrumb {
  ContentStep step;
  std::int64_t unix_millis;
};

// A crash report as it is raised. It has no place for a message.
struct ErrorEvent {
  std::string type;  // The class of the error; a run that vanished has none.
  Tags tags;
  ErrorLevel level = ErrorLevel::error;
  // Either the interface's frames or native addresses, innermost first.
  std::vector<UiErrorFrame> frames;
  std::vector<std::uint64_t> addresses;
  std::optional<UiErrorContext> context;
  // The release of the last run, when the report is that it never closed its session.
  std::optional<std::string> vanished_release;
  Uuid id = Uuid::v4();
};

// Builds the only form in which a report may leave: from a fixed list of facts, each checked
// against a closed set or the allow-list. Whatever fails its check is left out.
json::Value sanitize_event(const ErrorEvent& event, const std::vector<Breadcrumb>& breadcrumbs,
                           const Standing& standing);

// The crash report that an event of a surface stands for, if it shows a defect.
std::optional<ErrorEvent> defect_in(const EventInput& event);

}  // namespace vorlen::telemetry
