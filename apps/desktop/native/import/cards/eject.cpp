#include "native/import/cards/eject.h"

#include <fmt/format.h>

#include <algorithm>

#include "catalog/roots/roots.h"
#include "files/drive.h"
#include "files/locations.h"
#include "files/paths.h"
#include "native/bridge/reporting.h"
#include "native/import/cards/card_watch.h"
#include "native/import/copy/copy_settings.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/sources/source_state.h"
#include "native/library/catalog_state.h"
#include "native/platform/process.h"
#include "native/platform/volumes.h"
#include "native/telemetry/jobs.h"

namespace vorlen::eject_ipc {
namespace {

using import::VolumeFacts;
using import::record::same_volume_id;
using import_ipc::EjectAnswer;
using import_ipc::EjectCardResult;
using import_ipc::EjectRefusal;
using enum EjectCardResult;

// The error is the answer, once it is known that nothing will be ejected.
template <class T>
using Checked = Result<T, EjectAnswer>;

struct EjectCardRequest {
  std::string job_id;
};
JSON_RECORD(EjectCardRequest, job_id);

struct VerifiedCard {
  std::string volume_uuid;
  std::vector<Path> in_use_by_library;
};

Checked<VerifiedCard> card_of_job(App& app, const std::string& job_id) {
  const auto record_id = app.state<import_ipc::ImportJobs>().completed_record_id(job_id);
  const auto catalog = app.state<library::CatalogState>().lock();
  if (!record_id || !*catalog) return fail(refused);
  sqlite::Connection& db = **catalog;
  const auto verified = TRY(db.optional<std::int64_t>(R"(
      SELECT id FROM import_jobs
      WHERE id = ?1 AND state = 'completed' AND mode = 'copy' AND safe_to_eject = 1)",
                                                      *record_id)
                                .or_error(refused));
  if (!verified) return fail(EjectRefusal::not_verified);
  const auto job = TRY(import::record::load(db, *record_id).or_error(refused));
  if (!job || !job->plan.copy || !(job->plan.copy->card || job->plan.copy->on_card) ||
      !job->source_identity || !job->source_identity->folder.volume) {
    return fail(refused);
  }
  const auto roots = TRY(db.all<std::string>("SELECT path FROM roots").or_error(refused));
  return VerifiedCard{*job->source_identity->folder.volume, {roots.begin(), roots.end()}};
}

struct MountedVolume {
  std::uint64_t device_number = 0;
  VolumeFacts facts;
};

// Two mounts with the card's id: one device mounted twice, which an eject would leave mounted
// at the other place, or two devices that bear the id, of which either could be the card.
EjectRefusal twice_or_shared(const std::vector<const MountedVolume*>& cards) {
  const std::uint64_t device = cards.front()->device_number;
  const bool one_device = device != 0 && std::ranges::all_of(cards, [&](const auto* card) {
                            return card->device_number == device;
                          });
  return one_device ? EjectRefusal::mounted_twice : EjectRefusal::shared_id;
}

// The card's volume, provided that it is mounted once and is the only one of its disk that is.
Checked<VolumeFacts> find_alone(const platform::Volumes& volumes, const std::string& uuid) {
  const auto mounts = volumes.mounted();
  if (!mounts) return fail(failed);
  std::vector<MountedVolume> all;
  for (const files::Mount& mount : *mounts) {
    if (auto facts = volumes.read_facts(mount)) all.push_back({mount.device_number, *facts});
  }
  std::vector<const MountedVolume*> cards;
  for (const MountedVolume& volume : all) {
    if (same_volume_id(volume.facts.volume_uuid.value_or(""), uuid)) cards.push_back(&volume);
  }
  if (cards.empty()) return fail(all.size() == mounts->size() ? already_removed : refused);
  if (cards.size() > 1) return fail(twice_or_shared(cards));
  const VolumeFacts& card = cards.front()->facts;
  const auto on_its_disk = [&](const MountedVolume& volume) {
    return volume.facts.drive == card.drive;
  };
  if (std::ranges::count_if(all, on_its_disk) > 1) return fail(other_volumes);
  return card;
}

// By where the folder's links lead, as its drive tells within the limit of a look, or else by its
// stored path, as for a folder whose drive is away: one drive that does not answer keeps no card
// in.
bool overlaps(const Path& mount_point, const Path& path) {
  const std::optional<Path> resolved = files::drive_of(path)->call(
      files::location_look_limit, [path] { return files::canonical(path).value_or(path); });
  return files::paths_overlap(mount_point, resolved.value_or(path));
}

Checked<void> check_apart(const App& app, const Path& mount_point, const std::vector<Path>& roots) {
  if (files::touches_protected(mount_point)) return fail(refused);
  if (std::ranges::any_of(roots, [&](const Path& root) { return overlaps(mount_point, root); })) {
    return fail(EjectRefusal::library_on_card);
  }
  const std::pair<std::string_view, EjectRefusal> locations[] = {
      {import_ipc::new_shoots_location, EjectRefusal::copy_location_on_card},
      {import_ipc::backup_location, EjectRefusal::backup_on_card}};
  for (const auto& [setting, refusal] : locations) {
    const auto pinned = TRY(import_ipc::read_location(app, setting).or_error(refused));
    if (pinned && overlaps(mount_point, pinned->path)) return fail(refusal);
  }
  return {};
}

// A copy that reads from the card holds it as another app would, but that is for Vorlen to say.
Checked<void> check_not_copying(App& app, const std::string& volume_uuid) {
  const auto catalog = app.state<library::CatalogState>().lock();
  if (!*catalog) return fail(refused);
  const bool unfinished =
      TRY(import::record::has_active_card_job(**catalog, volume_uuid).or_error(refused));
  if (!unfinished) return {};
  // A paused copy reads nothing now, but the card still holds the only copy of the rest.
  const bool copying =
      TRY(import::record::is_copying_from_card(**catalog, volume_uuid).or_error(refused));
  return fail(copying ? EjectCardResult::copying : EjectCardResult::copy_paused);
}

// The system tells only that something has the card open. Where that may be Vorlen, its own hold
// (the card's offer, and the folders chosen on it) is let go, and the eject tried again; a card
// that still does not go is offered again. Before another app is blamed, Vorlen looks at its own.
Checked<platform::Ejection> eject_let_go(App& app, platform::Volumes& volumes,
                                         const VolumeFacts& volume) {
  const platform::Ejection ejection = volumes.eject(volume);
  if (ejection != platform::Ejection::in_use || !platform::has_open_beneath(volume.root)) {
    return ejection;
  }
  auto& watch = app.state<card_watch::CardWatch>();
  watch.let_go(volume.root);
  const platform::Ejection again = volumes.eject(volume);
  if (again == platform::Ejection::ejected) return again;
  const bool held_here =
      again == platform::Ejection::in_use && platform::has_open_beneath(volume.root);
  watch.offer_again(volume.root);
  if (held_here) return fail(EjectCardResult::in_use_here);
  return again;
}

Checked<platform::Ejection> check_and_eject(App& app, const std::string& job_id) {
  const VerifiedCard card = TRY(card_of_job(app, job_id));
  TRY(check_not_copying(app, card.volume_uuid));
  platform::Volumes& volumes = *app.platform().volumes;
  const VolumeFacts volume = TRY(find_alone(volumes, card.volume_uuid));
  TRY(check_apart(app, volume.root, card.in_use_by_library));

  // A second look, in case the card was swapped meanwhile.
  const auto identity = TRY(files::SourceIdentity::of_path(volume.root).or_error(refused));
  if (!import::classify(volume) ||
      !same_volume_id(identity.volume.value_or(""), card.volume_uuid) ||
      TRY(find_alone(volumes, card.volume_uuid)) != volume) {
    return fail(refused);
  }
  return eject_let_go(app, volumes, volume);
}

EjectAnswer answer_of(const Checked<platform::Ejection>& outcome) {
  if (!outcome) return outcome.error();
  switch (*outcome) {
    case platform::Ejection::ejected: return ejected;
    case platform::Ejection::in_use: return in_use;
    case platform::Ejection::unsupported: return not_supported_yet;
    default: return failed;
  }
}

std::optional<Failure> failure_of(EjectCardResult result) {
  switch (result) {
    case in_use:
    case in_use_here:
    case copying:
    case copy_paused:
    case other_volumes: return Failure::expected(ErrorCode::conflict);
    case failed: return Failure::expected(ErrorCode::io);
    case refused: return Failure::expected(ErrorCode::permission_denied);
    case not_supported_yet: return Failure::expected(ErrorCode::unavailable);
    default: return std::nullopt;
  }
}

EjectAnswer eject_job(App& app, const std::string& job_id) {
  telemetry::jobs::JobScope scope(JobKind::card_eject);
  const auto answer = reported::catch_panic(
      JobKind::card_eject, [&] { return answer_of(check_and_eject(app, job_id)); });
  scope.finish(answer ? failure_of(answer->result) : Failure::defect(answer.error()));
  return answer.value_or(failed);
}

// The job and the other verified copies of its card, which its eject answers for too, so that
// every row of the card says the same of it.
std::vector<std::string> copies_of_card(App& app, const std::string& job_id) {
  std::vector<std::string> copies{job_id};
  const Checked<VerifiedCard> ejected = card_of_job(app, job_id);
  if (!ejected) return copies;
  for (const auto& card : app.state<import_ipc::ImportJobs>().verified_cards()) {
    if (card.job_id == job_id) continue;
    const Checked<VerifiedCard> verified = card_of_job(app, card.job_id);
    if (verified && same_volume_id(verified->volume_uuid, ejected->volume_uuid)) {
      copies.push_back(card.job_id);
    }
  }
  return copies;
}

// Kept with the job, so that a window that loads again does not offer the eject anew. Meanwhile
// the card watch leaves the job alone, since it would see the card go before the answer came.
EjectCardResult import_eject_card(App& app, const EjectCardRequest& request) {
  auto& jobs = app.state<import_ipc::ImportJobs>();
  const std::vector<std::string> copies = copies_of_card(app, request.job_id);
  for (const std::string& copy : copies) jobs.begin_eject(copy);
  const EjectAnswer answer = eject_job(app, request.job_id);
  for (const std::string& copy : copies) {
    if (auto progress = jobs.note_eject(copy, answer)) app.emit(*progress);
  }
  return answer.result;
}

bool is_mounted(const std::vector<files::Mount>& mounts, const std::string& uuid) {
  return std::ranges::any_of(mounts, [&](const files::Mount& mount) {
    return same_volume_id(mount.uuid.value_or(""), uuid);
  });
}

// Tells the copies of the card that is back other than `except` what a read of it found.
std::vector<import_ipc::JobProgress> note_read(App& app, const std::string& volume_uuid,
                                               std::uint64_t unknown,
                                               const std::string& except = {}) {
  auto& jobs = app.state<import_ipc::ImportJobs>();
  std::vector<import_ipc::JobProgress> told;
  for (const auto& card : jobs.verified_cards()) {
    if (card.job_id == except) continue;
    const Checked<VerifiedCard> verified = card_of_job(app, card.job_id);
    if (!verified || !same_volume_id(verified->volume_uuid, volume_uuid)) continue;
    if (auto progress = jobs.note_card_read(card, unknown)) told.push_back(*progress);
  }
  return told;
}

// Once a copy ends, the rows whose eject it held up offer it again, unless another copy reads from
// their card.
void note_copies_ended(App& app) {
  auto& jobs = app.state<import_ipc::ImportJobs>();
  for (const auto& card : jobs.verified_cards()) {
    const Checked<VerifiedCard> verified = card_of_job(app, card.job_id);
    if (!verified || !check_not_copying(app, verified->volume_uuid)) continue;
    if (auto progress = jobs.note_copy_ended(card)) app.emit(*progress);
  }
}

// A copy of a card as it is known whichever library is open: by its catalog and its record there.
std::optional<std::string> copy_of_card(App& app, const std::string& job_id) {
  const std::string catalog = app.state<library::CatalogState>().catalog_name();
  const auto record = app.state<import_ipc::ImportJobs>().completed_record_id(job_id);
  if (catalog.empty() || !record) return std::nullopt;
  return fmt::format("{}/{}", catalog, *record);
}

bool has_ended(const import_ipc::JobPhase& phase) {
  namespace phase_of = import_ipc::phase;
  return std::holds_alternative<phase_of::Completed>(phase) ||
         std::holds_alternative<phase_of::Cancelled>(phase) ||
         std::holds_alternative<phase_of::Failed>(phase) ||
         std::holds_alternative<phase_of::Interrupted>(phase);
}

// The card that bears the id, as the card watch would offer it.
std::optional<import::Card> mounted_card(const platform::Volumes& volumes,
                                         const std::string& uuid) {
  for (const files::Mount& mount : volumes.mounted().value_or(std::vector<files::Mount>())) {
    const auto facts = volumes.read_facts(mount);
    std::optional<import::Card> card = facts ? import::classify(*facts) : std::nullopt;
    if (card && same_volume_id(card->volume_uuid, uuid)) return card;
  }
  return std::nullopt;
}

// A finished copy's card, registered again for another import of what it holds now.
BoundaryResult<import_ipc::ImportSourceDto> import_card_again(App& app,
                                                              const EjectCardRequest& request) {
  const Checked<VerifiedCard> verified = card_of_job(app, request.job_id);
  if (!verified) return fail(ImportErrorCode::job_not_found);
  const std::shared_ptr<platform::Volumes> volumes = app.platform().volumes;
  std::optional<import::Card> card =
      volumes ? mounted_card(*volumes, verified->volume_uuid) : std::nullopt;
  if (!card) return fail(ImportErrorCode::card_not_in);
  return import_ipc::register_card(app, *std::move(card));
}

}  // namespace

void note_copy_discarded(App& app) {
  note_copies_ended(app);
}

void note_card_read(App& app, const std::string& volume_uuid, std::uint64_t unknown) {
  for (const auto& progress : note_read(app, volume_uuid, unknown)) app.emit(progress);
}

import_ipc::JobProgress after_automatic_eject(App& app, const import_ipc::JobProgress& progress) {
  if (has_ended(progress.phase)) note_copies_ended(app);
  const auto* done = std::get_if<import_ipc::phase::Completed>(&progress.phase);
  if (done == nullptr || !done->counts.card || !done->counts.all_verified) return progress;
  // This copy has brought whatever the earlier copies of the card had left on it.
  if (const Checked<VerifiedCard> card = card_of_job(app, progress.job_id)) {
    for (const auto& told : note_read(app, card->volume_uuid, 0, progress.job_id)) app.emit(told);
    // It has just been read whole, so it is in.
    if (const auto copy = copy_of_card(app, progress.job_id)) {
      (void)app.state<import_ipc::ImportJobs>().note_stayed_in(card->volume_uuid, *copy);
    }
  }
  if (!import_ipc::eject_when_verified.read(app)) return progress;
  auto& jobs = app.state<import_ipc::ImportJobs>();
  const std::vector<std::string> copies = copies_of_card(app, progress.job_id);
  for (const std::string& copy : copies) jobs.begin_eject(copy);
  const EjectAnswer answer = eject_job(app, progress.job_id);
  for (const std::string& copy : copies) {
    if (copy == progress.job_id) continue;
    if (auto told = jobs.note_eject(copy, answer)) app.emit(*told);
  }
  return jobs.note_eject(progress.job_id, answer).value_or(progress);
}

std::vector<import_ipc::JobProgress> note_card_presence(
    App& app, const std::optional<std::vector<files::Mount>>& seen) {
  auto& jobs = app.state<import_ipc::ImportJobs>();
  // Before the volumes are looked at, so that a job noted meanwhile is left as it was noted.
  const auto cards = jobs.verified_cards();
  const std::shared_ptr<platform::Volumes> volumes = app.platform().volumes;
  const auto mounts = seen ? seen : volumes ? volumes->mounted() : std::nullopt;
  // A volume whose id is unknown might be the card.
  if (!mounts || std::ranges::any_of(*mounts, [](const files::Mount& mount) {
        return !mount.uuid || mount.uuid->empty();
      })) {
    return {};
  }
  jobs.note_cards_out([&](const std::string& uuid) { return !is_mounted(*mounts, uuid); });
  std::vector<import_ipc::JobProgress> told;
  for (const auto& card : cards) {
    const Checked<VerifiedCard> verified = card_of_job(app, card.job_id);
    if (!verified) continue;
    const bool is_in = is_mounted(*mounts, verified->volume_uuid);
    const std::optional<std::string> copy = copy_of_card(app, card.job_id);
    const bool stayed_in = is_in && copy && jobs.note_stayed_in(verified->volume_uuid, *copy);
    if (auto progress = jobs.note_card_in(card, is_in, stayed_in)) told.push_back(*progress);
  }
  return told;
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, async, import_eject_card, "request");
  table.document("import_eject_card",
                 "Ejects the card that an import read from. A refusal is an answer, not an error.");
  COMMAND(table, async, import_card_again, "request");
  table.document("import_card_again",
                 "Offers the card that a finished, verified copy read from for another import, by "
                 "its volume id, wherever it is mounted now.");
}

}  // namespace vorlen::eject_ipc
