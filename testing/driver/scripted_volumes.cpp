/*
 * Keeps a list of pretended cards behind one lock and answers questions about volumes from it.
 * Whatever alters the list sets `changed` and wakes the watch, which clears the flag as it leaves
 * wait_for_change, so several changes made before then come back as one. The same condition
 * variable serves wait_until_seen, in which a test waits for the watch to come back for more. The
 * unmount listeners have a lock of their own.
 */
#include "testing/driver/scripted_volumes.h"

#include <sys/sysmacros.h>

#include <algorithm>

#include "native/platform/process.h"

namespace vorlen::driver {
namespace {

// The numbers that the kernel gives devices without a disk, beyond those it uses.
constexpr unsigned scripted_devices = 1U << 19;

}  // namespace

files::Mount ScriptedVolumes::Card::mount() const {
  return {facts.device, facts.root, "exfat", facts.volume_uuid, device_number};
}

void ScriptedVolumes::mount(const Path& folder, std::optional<std::string> label,
                            std::optional<std::string> uuid) {
  const auto state = state_.lock();
  const std::string device = "/dev/card-" + folder.filename().string();
  const import::VolumeFacts facts{
      folder,           device,       device, std::move(uuid),
      std::move(label), std::nullopt, true,   import::Bus::secure_digital};
  const auto number = static_cast<unsigned>(++state->devices);
  // The count only grows, so a card mounted anew gets a number that no earlier one had: the first
  // gets minor 524288 + 1 = 524289, under major 0.
  state->cards.push_back({facts, makedev(0, scripted_devices + number)});
  state->changed = true;
  changed_.notify_all();
}

bool ScriptedVolumes::bind(const Path& card, const Path& folder) {
  const auto state = state_.lock();
  const auto mounted =
      std::ranges::find(state->cards, card, [](const Card& each) { return each.facts.root; });
  if (mounted == state->cards.end()) return false;
  Card again = *mounted;
  // Only the root differs. The device and its number stay the same, which shows both mounts to be
  // of one card.
  again.facts.root = folder;
  state->cards.push_back(std::move(again));
  state->changed = true;
  changed_.notify_all();
  return true;
}

void ScriptedVolumes::unmount(const Path& folder) {
  const auto state = state_.lock();
  std::erase_if(state->cards, [&](const Card& card) { return card.facts.root == folder; });
  // Set even if no card was mounted there, so the watch wakes all the same.
  state->changed = true;
  changed_.notify_all();
}

bool ScriptedVolumes::unmount_asked(const Path& folder) {
  // Told before the check below, so that they can close what they have open there. The loop runs
  // over a copy, so the lock is not held while a listener runs.
  for (const auto& told : unmount_listeners_.copy()) told(folder);
  if (platform::has_open_beneath(folder)) return false;
  unmount(folder);
  return true;
}

void ScriptedVolumes::on_unmount_asked(std::function<void(const Path& mount_point)> told) {
  unmount_listeners_.lock()->push_back(std::move(told));
}

void ScriptedVolumes::fail_ejects(std::optional<platform::Ejection> answer) {
  state_.lock()->failed_eject = answer;
}

void ScriptedVolumes::hide_mount_table(bool hidden) {
  const auto state = state_.lock();
  state->hidden = hidden;
  state->changed = true;
  changed_.notify_all();
}

files::MountTable ScriptedVolumes::mount_table() const {
  files::MountTable table = files::system_mount_table();
  // `hidden` has no effect here; it only makes mounted() answer nothing.
  for (const Card& card : state_.copy().cards) table.mounts.push_back(card.mount());
  return table;
}

std::optional<std::vector<files::Mount>> ScriptedVolumes::mounted() const {
  const State state = state_.copy();
  if (state.hidden) return std::nullopt;
  std::vector<files::Mount> mounts;
  for (const Card& card : state.cards) mounts.push_back(card.mount());
  return mounts;
}

void ScriptedVolumes::hold_changes(bool held) {
  const auto state = state_.lock();
  state->held = held;
  changed_.notify_all();
}

bool ScriptedVolumes::wait_until_seen(Duration limit) {
  auto state = state_.lock();
  // Watching alone is not enough: right after a change the watch may still be inside its wait,
  // with that change not yet taken.
  return state.wait_for(changed_, limit, [&] { return state->watching && !state->changed; });
}

bool ScriptedVolumes::wait_for_change(Duration limit) {
  auto state = state_.lock();
  state->watching = true;
  changed_.notify_all();
  state.wait_for(changed_, limit, [&] { return state->changed && !state->held; });
  // A hold outlasts `limit`: the watch stays here until it is let go, and a change made meanwhile
  // is still returned below.
  state.wait(changed_, [&] { return !state->held; });
  state->watching = false;
  return std::exchange(state->changed, false);
}

std::optional<import::VolumeFacts> ScriptedVolumes::read_facts(const files::Mount& mount) const {
  const auto state = state_.lock();
  const auto card = std::ranges::find(state->cards, mount.mount_point,
                                      [](const Card& each) { return each.facts.root; });
  return card != state->cards.end() ? std::optional(card->facts) : std::nullopt;
}

platform::Ejection ScriptedVolumes::eject(const import::VolumeFacts& volume) {
  if (const auto failed = state_.copy().failed_eject) return *failed;
  // As the system's unmount, which is refused while anything has the volume open.
  if (platform::has_open_beneath(volume.root)) return platform::Ejection::in_use;
  // Takes away only the mount at this root; a second one made by bind stays.
  unmount(volume.root);
  return platform::Ejection::ejected;
}

}  // namespace vorlen::driver
