#pragma once

#include <mutex>

#include "base/semver.h"
#include "native/bridge/commands.h"

// The release stream that this installation follows, kept in `update-channel.json`. Nothing is
// held in memory: every question reads the file, repairs or migrates it, and writes it back.
namespace vorlen::update_channel {

NAMED_ENUM(UpdateChannel, beta, stable);
NAMED_ENUM(ChosenBy, default_, user);

struct StoredChannel {
  std::uint32_t schema = 1;
  UpdateChannel channel = UpdateChannel::stable;
  ChosenBy chosen_by = ChosenBy::default_;
  std::vector<std::string> transitions;
  bool ga_prompt_shown = false;
};
JSON_RECORD_WITH(StoredChannel, strict, schema, channel, chosen_by, transitions,
                 (ga_prompt_shown, defaulted));

struct ChannelStatus {
  UpdateChannel channel = UpdateChannel::stable;
  bool prompt = false;
};
JSON_RECORD(ChannelStatus, channel, prompt);

struct ChannelError {
  std::string message;
};
JSON_RECORD(ChannelError, message);
Failure classify(const ChannelError& error);

constexpr std::string_view preferences_unavailable =
    "Update preferences could not be read or saved. Try again later.";
constexpr std::string_view check_unavailable = "Could not check for updates. Try again later.";

// Held from the first read of the file to its last write.
struct ChannelState {
  std::mutex mutex;
};

// Where the channel's release manifest is published on `host`; nothing for a blank host.
std::optional<std::string> endpoint(std::string_view host, UpdateChannel channel);

// Reads the file, sets a damaged one aside, applies the defaults and the move to "stable" at 2.0.0,
// and writes the result back. The caller holds `ChannelState`.
Result<StoredChannel, ChannelError> prepare(const Path& folder, const Version& app_version,
                                            const Clock& clock);
// Replaces the file whole. The caller holds `ChannelState`.
Result<void, ChannelError> write(const Path& folder, const StoredChannel& stored);

// The channel that is selected now.
Result<UpdateChannel, ChannelError> selected(App& app);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::update_channel
