#pragma once

#include <variant>

#include "base/bytes.h"
#include "base/json/union.h"
#include "base/semver.h"
#include "native/telemetry/vocabulary/message_id.h"
#include "native/telemetry/vocabulary/names.h"

// The in-app messages that the update host publishes as one signed document: their form, which of
// them apply to this installation, and the ids of the feed in use.
namespace vorlen::content::model {

using telemetry::MessageKind;

NAMED_ENUM(AppAction, open_settings, open_changelog, start_tour);

struct LinkAction {
  std::string label;
  std::string url;
};
JSON_RECORD_WITH(LinkAction, exported_as("LinkAction"), label, url);

struct InAppAction {
  std::string label;
  AppAction action = AppAction::open_settings;
};
JSON_RECORD_WITH(InAppAction, exported_as("InAppAction"), label, action);

using ContentAction = std::variant<LinkAction, InAppAction>;
JSON_UNION(ContentAction, tagged("type"), url, app);

struct Targeting {
  std::optional<std::string> min_version;
  std::optional<std::string> max_version;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::vector<std::string>> channels;
};
JSON_RECORD_WITH(Targeting, camel_case, min_version, max_version, platforms, channels);

struct ContentMessage {
  std::string id;
  MessageKind kind = MessageKind::notice;
  std::string title;
  std::string body;
  std::optional<std::string> image;
  std::vector<ContentAction> actions;
  Targeting targeting;
  std::optional<std::string> starts_at;
  std::optional<std::string> ends_at;
  std::int32_t priority = 0;

  // Whether every rule of the format holds.
  bool validate() const;
  // Whether it is shown to this version on that platform and channel at `now_millis`.
  bool eligible(const Version& app_version, std::string_view platform, std::string_view channel,
                std::int64_t now_millis) const;
};
JSON_RECORD_WITH(ContentMessage, camel_case, id, kind, title, body, image, (actions, defaulted),
                 (targeting, defaulted), starts_at, ends_at, (priority, defaulted));

// Why a document was not used: it is not proven to be ours, or it is ours and unusable.
NAMED_ENUM(FeedFailure, verify, parse);

using Messages = std::vector<ContentMessage>;

// The messages of a document, highest priority first and then by id.
Result<Messages, FeedFailure> parse(ByteView document);
// The messages of a document that `signature` proves to be signed by `public_key`.
Result<Messages, FeedFailure> verify(ByteView document, ByteView signature,
                                     std::string_view public_key);

constexpr std::size_t max_document_bytes = 262'144;
constexpr std::size_t max_signature_bytes = 4096;

// An absolute https URL of at most 2048 bytes, with a host and without credentials.
bool https(std::string_view text);
// Text to show as it is: 1 to `limit` bytes, not only white space, no markup, no control
// characters but tabs and line feeds.
bool plain(std::string_view text, std::size_t limit);
// Milliseconds since 1970 of a time with an offset; nothing for no text.
Result<std::optional<std::int64_t>, FeedFailure> timestamp(const std::optional<std::string>& text);

}  // namespace vorlen::content::model

namespace vorlen::content {

// Replaces the ids and kinds of the feed in use.
void remember(const model::Messages& messages);
// Whether the feed in use has a message of that id and kind.
bool known(std::string_view id, model::MessageKind kind);

}  // namespace vorlen::content
