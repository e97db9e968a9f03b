/*
 * Keeps the chosen update channel in a JSON file in the data folder and offers commands to read
 * it, set it and claim a question about it. Each command goes through `with_record`, which takes
 * the mutex and calls `prepare`: read the record or its defaults, apply the 2.0.0 transition,
 * write it back. The command then works on that record and writes again if it changed it.
 * `selected` follows the same path for other code, while `prepare` and `write` take no lock
 * themselves.
 */
#include "native/updates/update_channel.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/uuid.h"
#include "files/dir.h"
#include "native/net/url.h"

namespace vorlen::update_channel {
namespace {

constexpr std::string_view file_name = "update-channel.json";
constexpr std::string_view ga_transition = "ga-2.0";
constexpr std::size_t max_bytes = 8192;
constexpr std::size_t max_transitions = 32;

ChannelError unavailable() {
  return {std::string(preferences_unavailable)};
}

StoredChannel defaults(const Version& app_version) {
  // Version 1.5.0-beta.2 starts on beta, 1.5.0 on stable.
  return {.channel = app_version.pre_release.empty() ? UpdateChannel::stable : UpdateChannel::beta};
}

// The record in a file's bytes, if it is one that may be used as it is.
std::optional<StoredChannel> accepted(ByteView bytes) {
  if (bytes.size() > max_bytes) return std::nullopt;
  const auto value = json::parse(bytes.text());
  if (!value || value->as_object() == nullptr) return std::nullopt;
  auto stored = json::from_value<StoredChannel>(*value);
  if (!stored || stored->schema != 1 || stored->transitions.size() > max_transitions)
    return std::nullopt;
  return std::move(*stored);
}

// A damaged file keeps its bytes under a name of its own.
Result<void, ChannelError> set_aside(const files::Dir& dir, const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  // Failing here or at the rename stops `prepare` before its write, so the damaged bytes are not
  // overwritten.
  if (millis < 0) return fail(unavailable());
  // The random part keeps files set aside in the same millisecond apart.
  const std::string aside = fmt::format("{}.damaged-{}-{}", file_name, millis, Uuid::v4().text());
  TRY(dir.rename(file_name, dir, aside).or_error(unavailable()));
  return {};
}

// The stored record, the defaults where there is none, or the defaults in place of a damaged one.
Result<StoredChannel, ChannelError> read_or_default(const Path& folder, const Version& version,
                                                    const Clock& clock) {
  const IoResult<files::Dir> dir = files::Dir::open(folder);
  // Only a missing folder or file leads straight to the defaults. Any other error must fail,
  // because `prepare` would then write defaults over a record that may be good.
  if (!dir && dir.error().kind == IoErrorKind::not_found) return defaults(version);
  if (!dir) return fail(unavailable());
  const IoResult<files::File> file = dir->open_file(file_name);
  if (!file && file.error().kind == IoErrorKind::not_found) return defaults(version);
  if (!file) return fail(unavailable());
  // Room for one byte beyond the limit lets a file that is too large show itself: 8193 bytes are
  // refused, where a buffer of 8192 would cut the file off unnoticed.
  Bytes bytes(max_bytes + 1);
  bytes.resize(TRY(file->read_at(0, bytes).or_error(unavailable())));
  if (std::optional<StoredChannel> stored = accepted(bytes)) return std::move(*stored);
  TRY(set_aside(*dir, clock));
  return defaults(version);
}

// At the release of 2.0.0, an installation that never chose follows "stable".
void apply_general_availability(StoredChannel& stored, const Version& version) {
  static const Version general_availability = *Version::parse("2.0.0");
  if (release_order(version, general_availability) < 0 ||
      (std::ranges::find(stored.transitions, ga_transition) != (stored.transitions).end())) {
    return;
  }
  if (stored.chosen_by == ChosenBy::default_) {
    stored.channel = UpdateChannel::stable;
  } else {
    // Someone who has already chosen keeps that channel and is not asked about it.
    stored.ga_prompt_shown = true;
  }
  stored.transitions.emplace_back(ga_transition);
}

Version app_version() {
  return *Version::parse(bridge::app_version);
}

// Runs `change` on the prepared record with the lock held.
template <class Change>
auto with_record(App& app, ChannelState& state, Change change)
    -> Result<ChannelStatus, ChannelError> {
  // Held over reading, changing and writing, so that two commands cannot overwrite each other's
  // change.
  const std::scoped_lock lock(state.mutex);
  if (!app.data_folder()) return fail(unavailable());
  StoredChannel stored = TRY(prepare(*app.data_folder(), app_version(), app.clock()));
  return change(*app.data_folder(), stored);
}

Result<ChannelStatus, ChannelError> update_channel_get(App& app, ChannelState& state) {
  // Even this command writes the file, through `prepare`, so it fails where the record cannot be
  // stored.
  return with_record(app, state, [](const Path&, const StoredChannel& stored) {
    return Result<ChannelStatus, ChannelError>(ChannelStatus{stored.channel, false});
  });
}

Result<ChannelStatus, ChannelError> update_channel_set(App& app, ChannelState& state,
                                                       UpdateChannel channel) {
  return with_record(
      app, state,
      [&](const Path& folder, StoredChannel& stored) -> Result<ChannelStatus, ChannelError> {
        // A blank host has no address, and choosing a channel is still allowed.
        const std::optional<std::string> address = endpoint(app.settings().update_host, channel);
        // Checked before any field changes, so a refused address leaves the stored channel as it
        // was.
        if (address && !net::Url::parse(*address)) return fail(unavailable());
        stored.channel = channel;
        stored.chosen_by = ChosenBy::user;
        stored.ga_prompt_shown = true;
        TRY(write(folder, stored));
        return ChannelStatus{channel, false};
      });
}

Result<ChannelStatus, ChannelError> update_channel_prompt(App& app, ChannelState& state) {
  return with_record(
      app, state,
      [](const Path& folder, StoredChannel& stored) -> Result<ChannelStatus, ChannelError> {
        if (stored.chosen_by != ChosenBy::default_ ||
            !(std::ranges::find(stored.transitions, ga_transition) != (stored.transitions).end()) ||
            stored.ga_prompt_shown) {
          return ChannelStatus{stored.channel, false};
        }
        stored.ga_prompt_shown = true;
        // The claim is stored before true is returned, so a failed write gives an error and no
        // question.
        TRY(write(folder, stored));
        return ChannelStatus{stored.channel, true};
      });
}

}  // namespace

Failure classify(const ChannelError&) {
  return Failure::expected(ErrorCode::unavailable);
}

std::optional<std::string> endpoint(std::string_view host, UpdateChannel channel) {
  const std::optional<net::Url> root = net::Url::of_host(host);
  if (!root) return std::nullopt;
  // The colon belongs to the port, so a host without a port gets neither.
  return fmt::format("https://{}{}/{}/k1/latest.json", root->host,
                     root->port ? ":" + *root->port : "", name_of(channel));
}

Result<StoredChannel, ChannelError> prepare(const Path& folder, const Version& app_version,
                                            const Clock& clock) {
  StoredChannel stored = TRY(read_or_default(folder, app_version, clock));
  apply_general_availability(stored, app_version);
  // Written on every call, even when nothing changed, which also creates the folder on a first
  // start.
  TRY(write(folder, stored));
  return stored;
}

Result<void, ChannelError> write(const Path& folder, const StoredChannel& stored) {
  const files::Dir dir = TRY(files::Dir::create_all(folder).or_error(unavailable()));
  // The temporary file lies in the target's own folder, so the rename can replace the record in
  // one step and a reader finds either the old one or the new one whole.
  const std::string temporary = fmt::format("{}.{}.tmp", file_name, Uuid::v4().text());
  const files::File file = TRY(dir.create_new(temporary, 0666).or_error(unavailable()));
  // The order matters: syncing before the rename keeps a crash from leaving the final name on
  // incomplete contents, and a failed step stops the ones after it.
  const bool written =
      file.write_all(json::write(stored)) && file.sync() && dir.rename(temporary, dir, file_name);
  if (!written) {
    (void)dir.remove_file(temporary);
    return fail(unavailable());
  }
  return {};
}

Result<UpdateChannel, ChannelError> selected(App& app) {
  // Shares the mutex with the commands, since `prepare` may rename the file and writes it.
  const std::scoped_lock lock(app.state<ChannelState>().mutex);
  if (!app.data_folder()) return fail(unavailable());
  return TRY(prepare(*app.data_folder(), app_version(), app.clock())).channel;
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, update_channel_get);
  COMMAND(table, sync, update_channel_set, "channel");
  COMMAND(table, sync, update_channel_prompt);
  table.document("update_channel_prompt",
                 "Claims the one question about the channel before it is shown: whatever then "
                 "happens, it is not asked again.");
}

}  // namespace vorlen::update_channel
