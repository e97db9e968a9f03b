#pragma once

#include "base/json/union.h"
#include "native/telemetry/vocabulary/names.h"

// A failure of the interface: a class name, a stack and how it arose, but never a message.
namespace vorlen::telemetry {

NAMED_ENUM(UiBoundary, root, grid, loupe, sidebar, settings, sheets);
NAMED_ENUM(InvokeOutcome, rejected, timeout);
// Why the interface lets an error pass. Only it uses these.
NAMED_ENUM(IgnoreReason, background_refresh, preview_prefetch, cancelled, already_reported,
           host_unavailable, telemetry_transport);

struct Unhandled {};
JSON_RECORD_WITH(Unhandled, strict);

struct ReactRenderError {
  UiBoundary boundary = {};
};
JSON_RECORD_WITH(ReactRenderError, strict, boundary);

struct IpcFailure {
  Command command = {};
  InvokeOutcome outcome = {};
};
JSON_RECORD_WITH(IpcFailure, strict, command, outcome);

using UiErrorContext = std::variant<Unhandled, ReactRenderError, IpcFailure>;
JSON_UNION(UiErrorContext, tagged("kind"), unhandled, react_render_error, ipc_failure);

struct UiErrorFrame {
  std::string function;
  std::optional<std::string> module;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<bool> in_app;
};
JSON_RECORD_WITH(UiErrorFrame, strict, function, module, file, line, column, in_app);

struct UiErrorInput {
  UiErrorContext context;
  std::string name;
  std::vector<UiErrorFrame> frames;  // Innermost first.
};
JSON_RECORD_WITH(UiErrorInput, strict, context, name, frames);

}  // namespace vorlen::telemetry
