/*
 * Takes an update from offer to installed program through commands that the interface calls in
 * turn. A check files the offered update in StagedUpdate under a number, a download turns that
 * number into signature-checked bytes in the single slot, and an install consumes the slot. A
 * download without its offer, or an install with an empty slot, answers unavailable. An atomic
 * flag admits one download at a time; the offers and the slot each have their own lock.
 */
#include "native/updates/update_ipc.h"

#include "base/log.h"
#include "native/bridge/reporting.h"
#include "native/cull/pass_state.h"
#include "native/handoff/jobs/job_table.h"
#include "native/import/jobs/import_jobs.h"
#include "native/net/url.h"
#include "native/platform/process.h"
#include "native/telemetry/jobs.h"
#include "native/telemetry/performance.h"
#include "native/updates/switchover.h"
#include "native/updates/update_channel.h"
#include "preview/scheduler/culling_activity.h"

namespace vorlen::update_ipc {
namespace {

using namespace std::chrono_literals;
using update_channel::ChannelError;

constexpr auto check_timeout = 30s;
// Half an hour, carried in Update::timeout because Updater::download reads that and not the
// updater's own timeout.
constexpr auto download_timeout = 1800s;

std::string_view io_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::not_found: return "not_found";
    case IoErrorKind::permission_denied: return "permission_denied";
    case IoErrorKind::read_only: return "read_only";
    case IoErrorKind::storage_full:
    case IoErrorKind::quota_exceeded: return "storage_full";
    default: return "other";
  }
}

ChannelError check_failed() {
  return {std::string(update_channel::check_unavailable)};
}

Result<std::optional<UpdateCandidate>, ChannelError> update_check(App& app, StagedUpdate& staged) {
  if (!endpoint_configured(plugin_configuration(app.settings()), app.settings()))
    return fail(check_failed());
  const update_channel::UpdateChannel channel = TRY(update_channel::selected(app));
  const std::optional<std::string> address =
      update_channel::endpoint(app.settings().update_host, channel);
  if (!address || !net::Url::parse(*address))
    return fail(ChannelError{std::string(update_channel::preferences_unavailable)});
  const updater::Updater updater{*address, app.settings().update_key, check_timeout};
  const Version running = *Version::parse(bridge::app_version);
  auto found = updater.check(running);
  if (!found) return fail(check_failed());
  if (!*found) return std::optional<UpdateCandidate>();
  updater::Update update = std::move(**found);
  // Updater::check leaves this empty, but the signature check at download and install needs it:
  // the signed version must be newer than this one.
  update.current_version = std::string(bridge::app_version);
  // Locked only after the network call, so a slow host does not hold up a download looking for an
  // earlier offer.
  auto offers = staged.offers.lock();
  // Counts up before use, so the first offer is 1 and the next 2; earlier offers stay in the map
  // under their own numbers.
  const std::uint32_t rid = ++offers->last_rid;
  UpdateCandidate candidate{rid, update.current_version, update.version};
  offers->updates.emplace(rid, std::move(update));
  return std::optional(candidate);
}

Result<void, UpdateError> download_work(App& app, StagedUpdate& staged, std::uint32_t rid) {
  // exchange returns the old value: a second caller gets true and leaves without clearing the
  // flag, which belongs to the first.
  if (staged.downloading.exchange(true)) return fail(UpdateError::downloading);
  // Each return below calls this first; update_download clears the flag when a panic skips them.
  const auto release = [&] { staged.downloading.store(false, std::memory_order_release); };
  // Emptied before the lookup and the download, so two releases are not held here at once. After
  // any failure below, even an unknown rid, there is nothing to install.
  staged.slot.lock()->reset();
  std::optional<updater::Update> update;
  // Copied under a lock that ends with this statement, so checks can go on during the download and
  // a failed one can be retried with the same rid.
  if (const auto offers = staged.offers.lock(); offers->updates.contains(rid))
    update = offers->updates.at(rid);
  if (!update) {
    release();
    return fail(UpdateError::unavailable);
  }
  telemetry::performance::Scope span(telemetry::TaskKind::update_download);
  update->timeout = std::chrono::duration_cast<std::chrono::seconds>(download_timeout);
  const updater::Updater updater{"", app.settings().update_key};
  auto bytes = updater.download(*update);
  // A signature that does not match also ends here, before the slot is filled.
  if (!bytes) {
    release();
    return fail(UpdateError::download_failed);
  }
  span.span.bytes_bucket = telemetry::bytes_bucket(bytes->size());
  *staged.slot.lock() = Staged{std::move(*update), std::move(*bytes)};
  span.finish(telemetry::TelemetryOutcome::completed);
  // Cleared only once the slot is filled; otherwise a newer download could empty the slot and then
  // find this older release put into it.
  release();
  return {};
}

Result<void, UpdateError> update_download(App& app, StagedUpdate& staged, std::uint32_t rid) {
  telemetry::jobs::JobScope scope(JobKind::updater);
  const auto result =
      reported::catch_panic(JobKind::updater, [&] { return download_work(app, staged, rid); });
  if (!result) {
    // The panic skipped release(), and with the flag still set later downloads would be refused as
    // already in progress.
    staged.downloading.store(false, std::memory_order_release);
    scope.finish(Failure::defect(ErrorCode::panic));
    return fail(UpdateError::stopped);
  }
  scope.finish(*result ? std::optional<Failure>() : classify(result->error()));
  return *result;
}

Result<void, UpdateError> install_work(App& app, StagedUpdate& staged) {
  // Asked again here, since work may have begun after the interface last read update_status.
  if (update_status(app).busy) return fail(UpdateError::busy);
  if (!app.data_folder()) return fail(UpdateError::config_unavailable);
  const auto lock = switchover::install_lock(*app.data_folder());
  if (!lock) {
    switch (lock.error()) {
      case switchover::LockError::lock_unavailable: return fail(UpdateError::lock_unavailable);
      case switchover::LockError::config_unavailable: return fail(UpdateError::config_unavailable);
      case switchover::LockError::in_progress: return fail(UpdateError::install_locked);
    }
  }
  // Held through the whole install, so a download that starts meanwhile waits at its reset instead
  // of freeing the bytes in use.
  auto slot = staged.slot.lock();
  if (!*slot) return fail(UpdateError::unavailable);
  const updater::Updater updater{"", app.settings().update_key};
  const auto installed =
      updater.install((*slot)->update, (*slot)->bytes, platform::executable_path());
  // The slot stays filled on failure, so the install can be retried without another download.
  if (!installed) return fail(install_error(installed.error()));
  slot->reset();
  return {};
}

Result<void, UpdateError> update_install(App& app, StagedUpdate& staged) {
  const auto result =
      reported::catch_panic(std::nullopt, [&] { return install_work(app, staged); });
  if (!result) return fail(UpdateError::stopped);
  return *result;
}

}  // namespace

std::string_view message_of(UpdateError error) {
  return name_of(error);
}

Failure classify(UpdateError error) {
  using enum UpdateError;
  switch (error) {
    case downloading:
    case busy:
    case install_locked: return Failure::expected(ErrorCode::conflict);
    case unavailable: return Failure::expected(ErrorCode::unavailable);
    case download_failed: return Failure::expected(ErrorCode::network);
    case config_unavailable:
    case install_failed:
    case lock_unavailable: return Failure::expected(ErrorCode::io);
    case install_permission_denied: return Failure::expected(ErrorCode::permission_denied);
    case install_disk_full: return Failure::expected(ErrorCode::disk_full);
    case install_file_missing: return Failure::expected(ErrorCode::file_missing);
    // The signature is checked before the program header, so this is a correctly signed release
    // that is not a program: a defect, unlike disk or network trouble.
    case install_invalid_archive: return Failure::defect(ErrorCode::corrupt_data);
    case state_unavailable:
    case install_recovery_failed:
    case stopped: return Failure::defect(ErrorCode::internal);
  }
  std::unreachable();
}

// The beta address is listed whichever channel is followed, as the mark of a build that can
// update; update_check derives its own address from the chosen channel. A blank host or key gives
// an empty object, which endpoint_configured answers with false.
json::Object plugin_configuration(const bridge::BuildSettings& settings) {
  const auto beta =
      update_channel::endpoint(settings.update_host, update_channel::UpdateChannel::beta);
  if (!beta || settings.update_key.empty()) return {};
  return {{"updater",
           json::Object{{"endpoints", json::Array{*beta}}, {"pubkey", settings.update_key}}}};
}

bool endpoint_configured(const json::Object& configuration, const bridge::BuildSettings& settings) {
  const auto beta =
      update_channel::endpoint(settings.update_host, update_channel::UpdateChannel::beta);
  const json::Value whole(configuration);
  const json::Array* endpoints = whole["updater"]["endpoints"].as_array();
  if (!beta) return false;
  // Two entries, or a single one that is not a string, count as not configured.
  return endpoints != nullptr && endpoints->size() == 1 && (*endpoints)[0].as_string() != nullptr &&
         *(*endpoints)[0].as_string() == *beta;
}

UpdateStatus update_status(App& app) {
  // One kind of running work is enough. It holds back an install, but not a check or a download.
  const bool busy = !app.state<import_ipc::ImportJobs>().is_idle() ||
                    app.state<handoff::HandoffJobs>().any_live() ||
                    app.state<preview::CullingActivity>().is_active() ||
                    app.state<cull::PassState>().has_pass_under_way();
  return {endpoint_configured(plugin_configuration(app.settings()), app.settings()), busy,
          app.state<UndoneUpdate>().undone};
}

UpdateError install_error(const updater::UpdaterError& error) {
  UpdateError result = UpdateError::install_failed;
  std::string_view label = "updater";
  switch (error.failure) {
    case updater::Failure::io:
      label = "io";
      // Updater::install gives its io failures an IoError, which this dereference relies on.
      switch (error.io->kind) {
        case IoErrorKind::not_found: result = UpdateError::install_file_missing; break;
        case IoErrorKind::permission_denied:
        case IoErrorKind::read_only: result = UpdateError::install_permission_denied; break;
        case IoErrorKind::storage_full:
        case IoErrorKind::quota_exceeded: result = UpdateError::install_disk_full; break;
        default: break;
      }
      break;
    case updater::Failure::invalid_archive:
      result = UpdateError::install_invalid_archive;
      label = "invalid_archive";
      break;
    case updater::Failure::recovery_failed:
      result = UpdateError::install_recovery_failed;
      label = "previous_app_not_restored";
      break;
    default: break;
  }
  // Asked of the error itself, since a failed recovery can carry an IoError too. A refused archive
  // has none and logs native=invalid_archive io_kind=- os_code=-.
  const bool has_io = error.io.has_value();
  log_bare(
      fmt::format("updater install failed: native={} io_kind={} os_code={}", label,
                  has_io ? io_kind_name(error.io->kind) : "-",
                  has_io && error.io->os_error != 0 ? std::to_string(error.io->os_error) : "-"));
  return result;
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, update_status);
  COMMAND(table, async, update_check);
  table.document("update_check",
                 "Asks the update host of this build for a newer release on the chosen channel. "
                 "Nothing about where to look comes from the interface.");
  // The interface passes only a number that a check handed out, not an address or a version.
  COMMAND(table, async, update_download, "rid");
  COMMAND(table, async, update_install);
  // On the channel that the user has just chosen.
  table.reads({"update_check"}, {bridge::sync_queue});
}

}  // namespace vorlen::update_ipc
