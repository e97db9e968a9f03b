#pragma once

#include "native/telemetry/standing.h"

// A message to the makers. The user sends it, so it needs no consent; it is screened all the same.
namespace vorlen::telemetry::feedback {

struct FeedbackInput {
  std::string message;
  std::optional<std::string> email;
  bool include_diagnostics = false;
  std::optional<std::string> screenshot_png_base64;
  std::optional<std::string> associated_event_id;
};
JSON_RECORD_WITH(FeedbackInput, strict, message, email, include_diagnostics, screenshot_png_base64,
                 associated_event_id);

struct FeedbackResult {
  std::string event_id;
};
JSON_RECORD(FeedbackResult, event_id);

// Waits for the service. The error is a sentence for the user.
Result<FeedbackResult, std::string_view> send(const FeedbackInput& input, const Standing& standing);

}  // namespace vorlen::telemetry::feedback
