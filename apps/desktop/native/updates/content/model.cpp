/*
 * Turns the bytes of a feed into checked, sorted messages and decides which of them apply to an
 * installation. verify accepts the signature before parse sees the document, and parse passes each
 * entry through read_entry, which filters, converts and validates it. An entry of an unknown kind
 * is skipped, but a malformed one of a known kind refuses the whole feed. eligible relies on
 * validate having run. Separately, remember and known share one locked table of the ids and kinds
 * in the current feed.
 */
#include "native/updates/content/model.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/civil_time.h"
#include "base/unicode.h"
#include "native/net/url.h"
#include "native/updates/minisign.h"

namespace vorlen::content::model {
namespace {

constexpr std::size_t max_messages = 100;
constexpr std::size_t max_actions = 2;
constexpr std::size_t max_url_bytes = 2048;
constexpr std::size_t max_version_bytes = 128;
constexpr std::size_t max_targets = 16;
constexpr std::string_view bundled_image = "bundled:vorlen";

// The messages stay raw JSON here, so that read_entry can skip an unknown kind or drop an unknown
// action before it converts the entry.
struct Feed {
  std::uint32_t schema = 0;
  json::Array messages;
};
JSON_RECORD(Feed, schema, messages);

// Reads an entry's text member by its key; nothing when it is missing or not text.
const std::string* text_member(const json::Value& entry, std::string_view key) {
  const json::Value* member = entry.find(key);
  return member != nullptr ? member->as_string() : nullptr;
}

bool is_known_kind(std::string_view kind) {
  return name_set(MessageKind()).find(kind).has_value();
}

// Drops the actions that this version does not know, before the entry is read.
Result<void, FeedFailure> filter_actions(json::Value& entry) {
  // The entry must be an object, which read_entry has checked.
  json::Object& members = *entry.as_object();
  for (json::Member& member : members) {
    if (member.key != "actions") continue;
    const json::Array* actions = member.value.as_array();
    // Counted before unknown actions are dropped, so three actions refuse the feed even if one of
    // them would have gone.
    if (actions == nullptr || actions->size() > max_actions) return fail(FeedFailure::parse);
    json::Array kept;
    for (const json::Value& action : *actions) {
      const std::string* type = text_member(action, "type");
      if (action.as_object() == nullptr || type == nullptr) return fail(FeedFailure::parse);
      if (*type == "app") {
        const std::string* name = text_member(action, "action");
        if (name == nullptr) return fail(FeedFailure::parse);
        // An unknown name is dropped like an unknown type, whereas a missing name is malformed and
        // refuses the feed.
        if (name_set(AppAction()).find(*name)) kept.push_back(action);
      } else if (*type == "url") {
        kept.push_back(action);
      }
    }
    member.value = std::move(kept);
  }
  return {};
}

// One entry of the document: a message, nothing for an entry of a kind this version skips.
Result<std::optional<ContentMessage>, FeedFailure> read_entry(json::Value entry) {
  const std::string* kind = entry.as_object() != nullptr ? text_member(entry, "kind") : nullptr;
  if (kind == nullptr) return fail(FeedFailure::parse);
  // Comes before the remaining checks, so an entry of an unknown kind may hold members that this
  // version could not read.
  if (!is_known_kind(*kind)) return std::nullopt;
  TRY(filter_actions(entry));
  auto message = json::from_value<ContentMessage>(entry);
  if (!message || !message->validate()) return fail(FeedFailure::parse);
  return std::move(*message);
}

// A missing version is valid and sets no bound. version_of dereferences its parse unchecked, so
// text must pass here first.
bool valid_version(const std::optional<std::string>& version) {
  return !version || (version->size() <= max_version_bytes && Version::parse(*version));
}

bool valid_targets(const std::optional<std::vector<std::string>>& targets) {
  return !targets || (targets->size() <= max_targets && std::ranges::all_of(*targets, valid_id));
}

bool valid_action(const ContentAction& action) {
  if (const auto* link = std::get_if<LinkAction>(&action))
    return https(link->url) && plain(link->label, 80);
  return plain(std::get<InAppAction>(action).label, 80);
}

Version version_of(const std::string& text) {
  return *Version::parse(text);  // Checked when the document was read.
}

// A missing list allows every value; an empty list allows none.
bool lists(const std::optional<std::vector<std::string>>& targets, std::string_view value) {
  return !targets || (std::ranges::find(*targets, value) != (*targets).end());
}

}  // namespace

bool ContentMessage::validate() const {
  if (!valid_id(id) || !plain(title, 160) || !plain(body, 8192)) return false;
  if (actions.size() > max_actions || priority < -100 || priority > 100) return false;
  if (image && *image != bundled_image && !https(*image)) return false;
  if (!std::ranges::all_of(actions, valid_action)) return false;
  const Targeting& target = targeting;
  if (!valid_version(target.min_version) || !valid_version(target.max_version)) return false;
  // Placed after valid_version because version_of needs text that parses. Equal bounds are
  // allowed.
  if (target.min_version && target.max_version &&
      release_order(version_of(*target.min_version), version_of(*target.max_version)) > 0) {
    return false;
  }
  if (!valid_targets(target.platforms) || !valid_targets(target.channels)) return false;
  // An error means unreadable text, while an empty optional means no limit on that side. When both
  // are given, the start must be strictly earlier.
  const auto start = timestamp(starts_at);
  const auto end = timestamp(ends_at);
  if (!start || !end) return false;
  return !*start || !*end || **start < **end;
}

// Both version bounds are inclusive, while the time window leaves out its end: from 1000 to 2000,
// a message applies at 1000 and 1999 but not at 2000.
bool ContentMessage::eligible(const Version& app_version, std::string_view platform,
                              std::string_view channel, std::int64_t now_millis) const {
  if (targeting.min_version && release_order(app_version, version_of(*targeting.min_version)) < 0) {
    return false;
  }
  if (targeting.max_version && release_order(app_version, version_of(*targeting.max_version)) > 0) {
    return false;
  }
  if (!lists(targeting.platforms, platform) || !lists(targeting.channels, channel)) return false;
  // Would take an unreadable time for no limit, but validate refuses such a message, so for parsed
  // messages this only unwraps the value.
  const std::optional<std::int64_t> start = timestamp(starts_at).value_or(std::nullopt);
  const std::optional<std::int64_t> end = timestamp(ends_at).value_or(std::nullopt);
  return (!start || now_millis >= *start) && (!end || now_millis < *end);
}

Result<Messages, FeedFailure> parse(ByteView document) {
  const auto value = json::parse(document.text());
  if (!value || value->as_object() == nullptr) return fail(FeedFailure::parse);
  auto feed = json::from_value<Feed>(*value);
  // The limit of 100 counts the entries as sent, including those skipped later.
  if (!feed || feed->schema != 1 || feed->messages.size() > max_messages)
    return fail(FeedFailure::parse);
  Messages messages;
  std::set<std::string> ids;
  for (json::Value& entry : feed->messages) {
    std::optional<ContentMessage> message = TRY(read_entry(std::move(entry)));
    if (!message) continue;
    // A repeated id refuses the whole feed. Skipped entries do not get this far, so their ids are
    // not compared.
    if (!ids.insert(message->id).second) return fail(FeedFailure::parse);
    messages.push_back(std::move(*message));
  }
  // Higher priority first, then by id: b with 5, a with 5 and z with 9 come out as z, a, b. Ids
  // are unique by now, so the result does not depend on the document's order.
  std::ranges::stable_sort(messages, [](const ContentMessage& a, const ContentMessage& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.id < b.id;
  });
  return messages;
}

Result<Messages, FeedFailure> verify(ByteView document, ByteView signature,
                                     std::string_view public_key) {
  // The sizes are checked before the costlier signature. Since parse runs only on an accepted
  // document, its failure means a signed feed that cannot be used.
  if (document.size() > max_document_bytes || signature.size() > max_signature_bytes ||
      !unicode::is_valid(signature.text()) ||
      !minisign::verify(document, signature.text(), public_key)) {
    return fail(FeedFailure::verify);
  }
  return parse(document);
}

bool https(std::string_view text) {
  if (text.size() > max_url_bytes) return false;
  const std::optional<net::Url> url = net::Url::parse(text);
  return url && url->scheme == "https" && !url->host.empty() && url->user.value_or("").empty() &&
         !url->password;
}

// The limit counts UTF-8 bytes, not characters: 80 two-byte letters fill a title of 160.
bool plain(std::string_view text, std::size_t limit) {
  if (text.size() > limit || !unicode::is_valid(text)) return false;
  const std::u32string points = unicode::code_points(text);
  // all_of holds for an empty range, so this refuses empty text as well as blank text.
  if (std::ranges::all_of(points, unicode::is_whitespace)) return false;
  // Tabs and line feeds pass; angle brackets, carriage returns and the other control characters do
  // not.
  return std::ranges::none_of(points, [](char32_t point) {
    return point == '<' || point == '>' || (point < 0x20 && point != '\t' && point != '\n') ||
           (point >= 0x7F && point <= 0x9F);
  });
}

Result<std::optional<std::int64_t>, FeedFailure> timestamp(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::int64_t>();
  const std::optional<std::int64_t> millis = parse_rfc3339(*text);
  if (!millis) return fail(FeedFailure::parse);
  return millis;
}

}  // namespace vorlen::content::model

namespace vorlen::content {
namespace {

// std::less<> lets known look up a string_view without building a string.
struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, model::MessageKind, std::less<>> messages;
};

// A function static is built on first use, and once even if several threads arrive together.
Registry& registry() {
  static Registry known;
  return known;
}

}  // namespace

// Replaces the table whole, so ids that have left the feed are no longer known. The new map is
// built before the lock is taken, which keeps the time that lookups wait short.
void remember(const model::Messages& messages) {
  std::map<std::string, model::MessageKind, std::less<>> replacement;
  for (const model::ContentMessage& message : messages) replacement[message.id] = message.kind;
  const std::unique_lock lock(registry().mutex);
  registry().messages = std::move(replacement);
}

// The kind must match as well as the id. The shared lock lets several lookups run at once, while
// remember waits for them.
bool known(std::string_view id, model::MessageKind kind) {
  const std::shared_lock lock(registry().mutex);
  const auto found = registry().messages.find(id);
  return found != registry().messages.end() && found->second == kind;
}

}  // namespace vorlen::content
