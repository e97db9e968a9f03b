/*
 * Sends a message written by the user, with an optional reply address, diagnostics and screenshot,
 * as one envelope posted to the DSN's endpoint. send builds all of it before it touches the
 * network: feedback_context checks the text fields, event_of wraps them in an event and scans the
 * result, and attachment_of checks the picture. The first failure ends the attempt with a sentence
 * for the user, and nothing is posted.
 */
#include "native/telemetry/errors/feedback.h"

#include <fmt/core.h>

#include "base/base64.h"
#include "base/unicode.h"
#include "native/platform/system.h"
#include "native/telemetry/errors/dsn.h"

namespace vorlen::telemetry::feedback {
namespace {

using json::Object;

template <class T>
using Attempt = Result<T, std::string_view>;

Attempt<Object> feedback_context(const FeedbackInput& input) {
  // The limit counts bytes after trimming, so text outside ASCII gets fewer characters than 4000.
  const std::string_view message = unicode::trim(input.message);
  if (message.empty() || message.size() > 4000)
    return fail("Enter a message of 4000 bytes or less.");
  Object context = {{"message", message}, {"source", "custom"}};

  const std::string email(unicode::trim(input.email.value_or("")));
  if (email.size() > 254) return fail("Enter a valid reply email.");
  if (!email.empty()) context.push_back({"contact_email", email});

  if (input.associated_event_id) {
    // Parsed and written out again, so that the service sees one spelling of the id.
    const std::optional<Uuid> linked = Uuid::parse(*input.associated_event_id);
    if (!linked) return fail("The linked error is invalid.");
    context.push_back({"associated_event_id", linked->text()});
  }
  return context;
}

Attempt<std::string> event_of(const FeedbackInput& input, const std::string& id,
                              const Standing& standing) {
  const std::string_view channel = name_of(standing.channel);
  Object contexts = {{"feedback", TRY(feedback_context(input))}};
  // The user's choice covers these contexts only; the channel and version go in the tags either
  // way.
  if (input.include_diagnostics) {
    contexts.push_back(
        {"app", Object{{"build_channel", channel}, {"version", bridge::app_version}}});
    contexts.push_back({"os", os_details()});
    contexts.push_back({"device", Object{{"arch", platform::system_facts().architecture}}});
  }
  const Object tags = {{"channel", channel},
                       {"diagnostics", input.include_diagnostics ? "included" : "omitted"},
                       {"release", bridge::app_version},
                       {"version", bridge::app_version}};
  std::string event = json::to_text(json::sorted(Object{{"event_id", id},
                                                        {"type", "feedback"},
                                                        {"level", "info"},
                                                        {"platform", "native"},
                                                        {"environment", channel},
                                                        {"release", release_name()},
                                                        {"tags", tags},
                                                        {"contexts", contexts}}));
  // Scanning the finished text covers the message and the reply address along with the rest; a
  // refusal stops the whole send.
  if (!standing.scanner.permits(event, payload_privacy::ScanMode::feedback)) {
    return fail(
        "Feedback contains a path, photo name, or other private diagnostic. Remove it and try "
        "again.");
  }
  return event;
}

Attempt<std::string> attachment_of(const std::string& screenshot) {
  // A cheap cut before decoding: 1 MiB, or 1048576 bytes, makes 1398104 base64 characters. The
  // exact limit is tested on the decoded bytes below.
  if (screenshot.size() > 1'398'109) return fail("The screenshot is too large.");
  const std::optional<Bytes> decoded = base64::decode(screenshot);
  if (!decoded) return fail("The screenshot is invalid.");
  const ByteView png = *decoded;
  if (png.size() > 1 << 20 || !png.starts_with("\x89PNG\r\n\x1A\n"))
    return fail("The screenshot is invalid or too large.");
  // length counts the picture's raw bytes, without the newline that ends the item.
  const Object header = {{"content_type", "image/png"},
                         {"filename", "vorlen-feedback.png"},
                         {"length", png.size()},
                         {"type", "attachment"}};
  return json::to_text(header) + '\n' + std::string(png.text()) + '\n';
}

Attempt<std::string> envelope(const FeedbackInput& input, const std::string& id,
                              const Standing& standing) {
  const std::string event = TRY(event_of(input, id, standing));
  // Envelope header, item header and event, a line each. length must equal the event's size in
  // bytes without its newline, because the reader uses it to find where the item ends.
  std::string body =
      fmt::format("{{\"event_id\":\"{}\"}}\n{{\"type\":\"feedback\",\"length\":{}}}\n{}\n", id,
                  event.size(), event);
  if (input.screenshot_png_base64) body += TRY(attachment_of(*input.screenshot_png_base64));
  return body;
}

}  // namespace

Result<FeedbackResult, std::string_view> send(const FeedbackInput& input,
                                              const Standing& standing) {
  if (standing.channel == privacy::BuildChannel::dev)
    return fail("Feedback sending is unavailable in this development build.");
  const std::optional<Dsn> dsn = Dsn::parse(standing.app.settings().crash_dsn);
  if (!dsn) return fail("Feedback sending is unavailable in this build.");

  // One id serves the envelope, the event and the result, so what the caller gets back matches
  // what was posted.
  const std::string id = Uuid::v4().simple();
  const std::string body = TRY(envelope(input, id, standing));
  // The request only views body, which therefore has to be a named local that outlives the call.
  const auto response = net::send(dsn->request(body, std::chrono::seconds(20)));
  if (!response) {
    return fail(response.error() == net::HttpError::timed_out
                    ? "Feedback timed out. Try again."
                    : "You appear to be offline. Reconnect and try again.");
  }
  if (!response->is_success()) return fail("Feedback could not be sent. Try again.");
  return FeedbackResult{id};
}

}  // namespace vorlen::telemetry::feedback
