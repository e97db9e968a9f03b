#include "native/import/cards/card_watch.h"

#include <algorithm>

#include "native/bridge/held_events.h"
#include "native/bridge/reporting.h"
#include "native/import/cards/eject.h"
#include "native/import/jobs/core_errors.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/sources/source_state.h"
#include "native/platform/volumes.h"
#include "native/settings/option_files.h"
#include "native/telemetry/surfaces.h"

namespace vorlen::card_watch {
namespace {

constexpr telemetry::surfaces::ServiceScope service(telemetry::ServiceKind::card_watch);
constexpr auto longest_wait = std::chrono::seconds(3);

struct VolumeConnected {
  import_ipc::ImportSourceDto source;
};
JSON_RECORD(VolumeConnected, source);

struct VolumeDisconnected {
  std::string token;
};
JSON_RECORD(VolumeDisconnected, token);

std::set<Path> mount_points(const std::vector<files::Mount>& mounts) {
  std::set<Path> points;
  for (const files::Mount& mount : mounts) points.insert(mount.mount_point);
  return points;
}

// Not while no library is open, nor a card whose import is under way.
bool may_offer(App& app, const import::Card& card) {
  bool is_free = false;
  import_ipc::ShellEnv(app).with_catalog([&](sqlite::Connection& db) {
    const SqlResult<bool> is_busy = import::record::has_active_card_job(db, card.volume_uuid);
    if (!is_busy) service.failed(classify(is_busy.error()));
    is_free = is_busy && !*is_busy;
  });
  return is_free;
}

}  // namespace

void CardWatch::start() {
  const std::shared_ptr<platform::Volumes> volumes = app_.platform().volumes;
  if (!volumes) return;
  service.started();
  if (const auto mounts = volumes->mounted()) seen_ = mount_points(*mounts);
  const auto spawned = reported::spawn_detached("card-watch", std::nullopt, [this, volumes] {
    while (true) look(volumes->wait_for_change(longest_wait));
  });
  if (!spawned) service.failed(Failure::expected(ErrorCode::unavailable));
}

// A mount table that cannot be read shows nothing mounted: every offer is taken back, and the cards
// are offered again once it can be read.
void CardWatch::look(bool changed) {
  const std::optional<std::vector<files::Mount>> table = app_.platform().volumes->mounted();
  const std::vector<files::Mount> mounts = table.value_or(std::vector<files::Mount>());
  const std::set<Path> before = std::exchange(seen_, mount_points(mounts));
  for (const Path& point : before) {
    if (!seen_.contains(point)) withdraw(point);
  }
  // A device mounted once more, as a bind mount of a card or of a folder on it, is the volume that
  // is mounted already and no other card.
  std::set<std::uint64_t> devices;
  for (const files::Mount& mount : mounts) {
    if (before.contains(mount.mount_point)) devices.insert(mount.device_number);
  }
  for (const files::Mount& mount : mounts) {
    if (before.contains(mount.mount_point)) continue;
    const bool is_new_device =
        mount.device_number == 0 || devices.insert(mount.device_number).second;
    if (is_new_device) announce(mount);
  }
  // A finished copy offers to eject its card only while the card is in. A card pulled and put back
  // between two looks leaves the mounts as they were, yet a window that loaded meanwhile may have
  // had its job noted out, so every change is checked against what the jobs say.
  if (changed || before != seen_) {
    // As this look saw them: a card put back since is for the next look to tell.
    for (const auto& progress : eject_ipc::note_card_presence(app_, table)) app_.emit(progress);
  }
  looked.notify(changed || before != seen_);
}

void CardWatch::announce(const files::Mount& mount) {
  if (!settings::read_auto_open_cards(app_)) return;
  const auto facts = app_.platform().volumes->read_facts(mount);
  if (!facts) return service.failed(Failure::expected(ErrorCode::unavailable));
  const std::optional<import::Card> card = import::classify(*facts);
  if (!card || !may_offer(app_, *card)) return;
  const auto source = import_ipc::register_card(app_, *card);
  if (!source) return;

  const Announced earlier =
      std::exchange((*announced_.lock())[card->volume_uuid], Announced{source->token, card->root});
  if (!earlier.token.empty()) take_back(earlier.token);
  // A page that is loading, or shows no library yet, is offered the card once it listens.
  const std::string token = source->token;
  app_.state<bridge::HeldEvents>().send(bridge::Listener::cards, VolumeConnected{*source}, token);
}

void CardWatch::let_go(const Path& mount_point) {
  withdraw(mount_point);
  app_.state<import_ipc::SourceState>().tokens.discard_within(mount_point);
}

void CardWatch::offer_again(const Path& mount_point) {
  const auto mounts = app_.platform().volumes->mounted();
  if (!mounts) return;
  const auto mount = std::ranges::find(*mounts, mount_point, &files::Mount::mount_point);
  if (mount != mounts->end()) announce(*mount);
}

void CardWatch::withdraw(const Path& mount_point) {
  const auto announced = announced_.lock();
  const auto offer = std::ranges::find(*announced, mount_point,
                                       [](const auto& entry) { return entry.second.mount_point; });
  if (offer == announced->end()) return;
  take_back(offer->second.token);
  announced->erase(offer);
}

void CardWatch::take_back(const std::string& token) {
  app_.state<import_ipc::SourceState>().tokens.discard(token);
  // A card that no page was offered goes without a word.
  auto& held = app_.state<bridge::HeldEvents>();
  if (!held.forget(bridge::Listener::cards, token))
    held.send(bridge::Listener::cards, VolumeDisconnected{token});
}

void add_events(bridge::CommandTable& table) {
  table.add_event<VolumeConnected>();
  table.add_event<VolumeDisconnected>();
}

}  // namespace vorlen::card_watch
