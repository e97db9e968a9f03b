/*
 * Answers the questions a sample run depends on: which archive the build pins, whether the build
 * offers samples, how the device is connected and how much room the disk has. `pinned` turns the
 * build settings into a URL, size and digest, and `build` relies on it, so incomplete settings
 * switch the whole offer off. The network and disk are asked afresh on each call, and nothing is
 * remembered here.
 */
#include "native/sample/preconditions.h"

#include <algorithm>
#include <stdexcept>

#include "base/json/record.h"
#include "base/text.h"
#include "files/mounts.h"

namespace vorlen::sample_ipc {

std::optional<pack::Pinned> pinned(const App& app) {
  const bridge::BuildSettings& settings = app.settings();
  const std::optional<std::uint64_t> bytes =
      text::parse_integer<std::uint64_t>(settings.sample_pack_bytes);
  const std::string& digest = settings.sample_pack_sha256;
  // Only lowercase hex passes: 64 characters with a single `A` among them count as no digest, and
  // the build then offers no samples.
  const bool is_digest = digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
  if (settings.update_host.empty() || !bytes || *bytes == 0 || !is_digest) return std::nullopt;
  return pack::Pinned{"https://" + settings.update_host + "/samples/1/sample-pack-v1.zip", *bytes,
                      digest};
}

namespace enabled {
namespace {

// What this desktop build offers, as it is compiled in. Another part of the program reads `beta_1`.
constexpr std::string_view capabilities = R"({
  "beta_1": true,
  "sample_library": true
}
)";

struct Capabilities {
  bool sample_library = false;
};
JSON_RECORD(Capabilities, sample_library);

}  // namespace

Build build(const App& app) {
  const auto compiled = json::read<Capabilities>(capabilities);
  // The text is compiled in, so failing to read it is a programming error and not a condition to
  // recover from.
  if (!compiled) throw std::logic_error("typed desktop capabilities");
  // A build without the pack's host and pins has nowhere to fetch it from.
  return {.sample_library = compiled->sample_library && pinned(app).has_value()};
}

}  // namespace enabled

namespace network {

platform::NetworkPath connection(const App& app) {
  const auto& monitor = app.platform().network;
  if (!monitor) return platform::NetworkPath::metered;
  return monitor->path(std::chrono::seconds(2)).value_or(platform::NetworkPath::metered);
}

}  // namespace network

// An unreadable mount point also gives nothing, and a run treats that like too little room and
// ends in `disk`.
std::optional<std::uint64_t> free_space(const Path& folder) {
  const files::MountTable table = files::read_mount_table();
  const files::Mount* volume = table.find(folder);
  if (volume == nullptr) return std::nullopt;
  const IoResult<files::Dir> dir = files::Dir::open(volume->mount_point);
  const IoResult<files::DiskSpace> space = dir ? dir->space() : fail(dir.error());
  return space ? std::optional(space->available) : std::nullopt;
}

}  // namespace vorlen::sample_ipc
