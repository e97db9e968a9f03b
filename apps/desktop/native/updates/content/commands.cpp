/*
 * Shows the page the messages that apply to this installation and records what the user does with
 * them. Each command locks the content data, builds an Audience and considers only the messages
 * that it reaches. Interactions go through content_interact_inner, which writes the history to
 * disk, then to memory, and reports the event after the lock is released. A clicked action ends in
 * the same function once its link is open or its in-app action is known.
 */
#include "native/updates/content/commands.h"

#include <algorithm>

#include "native/platform/desktop.h"
#include "native/telemetry/capture.h"
#include "native/updates/content/feed.h"
#include "native/updates/update_channel.h"

namespace vorlen::content {
namespace {

using model::ContentMessage;

// The platform word that messages target.
constexpr std::string_view platform_name = "linux";

// A claim marks a message as seen just as shown does, but sends no telemetry and announces no
// change.
NAMED_ENUM(MessageInteraction, claim, shown, dismissed, action_clicked);

struct MessageView {
  ContentMessage message;
  std::optional<std::string> image_path;
  bool seen = false;
  bool dismissed = false;
};
JSON_RECORD_WITH(MessageView, camel_case, message, image_path, seen, dismissed);

// The default wait equals the longest that refresh_after can answer.
struct ContentSnapshot {
  std::vector<MessageView> messages;
  std::uint32_t refresh_after_ms = 60'000;
};
JSON_RECORD_WITH(ContentSnapshot, camel_case, messages, refresh_after_ms);

// An unknown message, an action index out of range and a failed write all give this same default
// error, so the page cannot tell them apart.
struct ContentError {
  ErrorCode code = ErrorCode::unavailable;
  std::string message = "Messages are unavailable. Try again later.";
};
JSON_RECORD(ContentError, code, message);

// Every ContentError counts as an expected failure, whatever it holds.
Failure classify(const ContentError&) {
  return Failure::expected(ErrorCode::unavailable);
}

template <class T>
using ContentResult = Result<T, ContentError>;

// What decides whether a message applies, read once for each command. Without a channel, none
// does.
struct Audience {
  std::optional<update_channel::UpdateChannel> channel;
  std::int64_t now_millis = 0;

  static Audience of(App& app) {
    const auto channel = update_channel::selected(app);
    return {channel ? std::optional(*channel) : std::nullopt, app.clock().unix_millis()};
  }

  bool reaches(const ContentMessage& message) const {
    // Parsed once and kept for later calls. The result is used unchecked, so the application's
    // version must parse.
    static const Version version = *Version::parse(bridge::app_version);
    return channel && message.eligible(version, platform_name, name_of(*channel), now_millis);
  }
};

// The answer points into data.messages, so it may be used only while the caller holds the lock.
const ContentMessage* find_applicable(const Data& data, std::string_view id,
                                      const Audience& audience) {
  const auto found = std::ranges::find(data.messages, id, &ContentMessage::id);
  return found != data.messages.end() && audience.reaches(*found) ? &*found : nullptr;
}

std::optional<std::string> image_path(const Data& data, const ContentMessage& message) {
  if (!message.image || !model::https(*message.image) || !data.envelope) return std::nullopt;
  const std::string key = image_key(*message.image);
  // A path is given only for an image that the envelope lists. Otherwise the message is shown
  // without one.
  if (!data.envelope->images.contains(key)) return std::nullopt;
  return "/content/" + key;
}

// Milliseconds until the next start or end of any message, within 100 ms and a minute.
std::uint32_t refresh_after(const model::Messages& messages, std::int64_t now) {
  // Messages that do not apply now are counted as well, because one that has yet to start is what
  // the page must wake up for.
  std::int64_t soonest = 60'000;
  for (const ContentMessage& message : messages) {
    for (const auto& moment : {message.starts_at, message.ends_at}) {
      // A moment that is absent or cannot be parsed sets no limit.
      const std::optional<std::int64_t> at = model::timestamp(moment).value_or(std::nullopt);
      // The added millisecond puts the refresh just past the moment. With now at 1000, a start at
      // 1500 gives 501, and one at 1010 gives 11, which is raised to 100. A moment equal to now is
      // already past.
      if (at && *at > now)
        soonest = std::min(soonest, std::clamp<std::int64_t>(*at - now + 1, 100, 60'000));
    }
  }
  return static_cast<std::uint32_t>(soonest);
}

ContentSnapshot content_snapshot(App& app, ContentState& state) {
  // Held to the end, so that messages, images and history all come from one state of the data. The
  // snapshot holds copies and outlives the lock.
  const auto data = state.data.lock();
  const Audience audience = Audience::of(app);
  ContentSnapshot snapshot{.refresh_after_ms = refresh_after(data->messages, audience.now_millis)};
  for (const ContentMessage& message : data->messages) {
    if (!audience.reaches(message)) continue;
    snapshot.messages.push_back({message, image_path(*data, message),
                                 data->history.seen.contains(message.id),
                                 data->history.dismissed.contains(message.id)});
  }
  return snapshot;
}

std::optional<telemetry::EventInput> event_of(MessageInteraction interaction,
                                              const ContentMessage& message) {
  using namespace telemetry;
  switch (interaction) {
    case MessageInteraction::claim: return std::nullopt;
    case MessageInteraction::shown: return events::message_shown(message.id, message.kind);
    case MessageInteraction::dismissed: return events::message_dismissed(message.id, message.kind);
    case MessageInteraction::action_clicked:
      return events::message_action_clicked(message.id, message.kind);
  }
  std::unreachable();
}

ContentResult<bool> content_interact_inner(App& app, ContentState& state, const std::string& id,
                                           MessageInteraction interaction, bool automatic) {
  std::optional<telemetry::EventInput> event;
  {
    auto data = state.data.lock();
    const ContentMessage* message = find_applicable(*data, id, Audience::of(app));
    if (message == nullptr) return fail(ContentError());
    // Changes are made to a copy, so every failure below leaves the history in memory as it was.
    History changed = data->history;
    switch (interaction) {
      case MessageInteraction::claim:
      case MessageInteraction::shown:
        // An automatic showing is turned down with false, not an error, if the user dismissed the
        // message or has already seen this whats_new. Nothing is written or sent then. A showing
        // that the user asked for skips this test.
        if (automatic &&
            (changed.dismissed.contains(id) ||
             (message->kind == model::MessageKind::whats_new && changed.seen.contains(id)))) {
          return false;
        }
        changed.seen.insert(id);
        break;
      case MessageInteraction::dismissed: changed.dismissed.insert(id); break;
      case MessageInteraction::action_clicked: break;
    }
    // Beyond the limit the interaction fails, and no older id is dropped to make room.
    if (changed.seen.size() > max_history_ids || changed.dismissed.size() > max_history_ids)
      return fail(ContentError());
    const std::optional<Path> folder = content_folder(app);
    // The disk comes first: were memory changed before a write that fails, the two would disagree
    // until the next start.
    if (!folder || !write_history(*folder, changed)) return fail(ContentError());
    data->history = std::move(changed);
    // Built under the lock because message points into the locked data.
    event = event_of(interaction, *message);
  }
  // The lock is free by now, so a page that answers the change by asking for a new snapshot need
  // not wait for telemetry.
  if (interaction != MessageInteraction::claim) {
    if (event) (void)telemetry::capture_host_if_enabled(std::move(*event));
    emit_changed(app);
  }
  return true;
}

ContentResult<bool> content_interact(App& app, ContentState& state, const std::string& id,
                                     MessageInteraction interaction, bool automatic) {
  return content_interact_inner(app, state, id, interaction, automatic);
}

ContentResult<std::optional<model::AppAction>> content_action(App& app, ContentState& state,
                                                              const std::string& id,
                                                              std::uint32_t index) {
  // The action is copied out so that the lock can be released before the link is opened and before
  // content_interact_inner takes the same lock.
  model::ContentAction action;
  {
    const auto data = state.data.lock();
    const ContentMessage* message = find_applicable(*data, id, Audience::of(app));
    if (message == nullptr || index >= message->actions.size()) return fail(ContentError());
    action = message->actions[index];
  }
  std::optional<model::AppAction> answer;
  if (const auto* in_app = std::get_if<model::InAppAction>(&action)) {
    // An in-app action is not carried out here but handed back to the caller. A link gives an
    // empty answer.
    answer = in_app->action;
  } else if (!open_external(app, std::get<model::LinkAction>(action).url)) {
    return fail(ContentError());
  }
  // The click is recorded only after the link has opened, so a link that fails leaves no trace in
  // telemetry.
  TRY(content_interact_inner(app, state, id, MessageInteraction::action_clicked, false));
  return answer;
}

}  // namespace

bool open_external(const App& app, std::string_view url) {
  // The check for https comes first, so any other address never reaches the desktop.
  return model::https(url) && app.platform().desktop->open_url(url).has_value();
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, content_snapshot);
  // The names follow the order of the function's parameters after app and state.
  COMMAND(table, sync, content_interact, "id", "interaction", "automatic");
  COMMAND(table, async, content_action, "id", "index");
  // After what the page has told of the message before: an action on one that it already marked.
  table.reads({"content_action"}, {bridge::sync_queue});
  table.add_event<ContentChanged>();
}

}  // namespace vorlen::content
