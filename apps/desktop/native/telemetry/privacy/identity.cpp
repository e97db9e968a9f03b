/*
 * Keeps the ids that reports carry and replaces the epoch when permissions or the install id
 * change. The public methods that change the epoch take the state lock and end in rotate, which
 * cancels the old epoch and tells the listeners. Ids live in files of their own, and a cached
 * account id is kept only while it fits the running build.
 */
#include "native/telemetry/privacy/identity.h"

#include "base/semver.h"
#include "base/text.h"
#include "files/replace_file.h"
#include "native/bridge/build_settings.h"

namespace vorlen::telemetry {
namespace {

using privacy::BuildChannel;

// An analytics id that belongs to an account. Nothing here obtains one, but one that is found is
// kept until the user's choices say otherwise.
struct CachedId {
  std::string user_id;
  BuildChannel environment = {};
  std::uint64_t key_version = 0;
  std::string analytics_id;
  std::uint64_t fetched_at = 0;
};
JSON_RECORD_WITH(CachedId, strict, user_id, environment, key_version, analytics_id, fetched_at);

struct Stored {
  BuildChannel channel = {};
  std::optional<CachedId> cache;
};
JSON_RECORD_WITH(Stored, strict, channel, cache);

std::optional<CachedId> valid_cache(const Path& file, BuildChannel channel) {
  const auto stored = json::read<Stored>(files::read_text(file, 16'384).value_or(""));
  if (!stored || stored->channel != channel || !stored->cache) return std::nullopt;
  // The version decides which environment fits, not the channel: 1.2.0 needs release, 1.2.0-beta.1
  // needs beta. app_version has to be a valid version, as the result is used directly.
  const bool is_release = Version::parse(bridge::app_version)->pre_release.empty();
  const CachedId& cache = *stored->cache;
  const bool valid =
      cache.environment == (is_release ? BuildChannel::release : BuildChannel::beta) &&
      cache.key_version != 0 && is_account_id(cache.analytics_id);
  return valid ? stored->cache : std::nullopt;
}

}  // namespace

bool is_account_id(std::string_view text) {
  return text.size() == 26 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567") == std::string_view::npos;
}

IoResult<Uuid> StoredId::read_or_create() const {
  if (const auto stored =
          Uuid::parse_any_form(text::trim(files::read_text(path_, 4096).value_or(""))))
    return *stored;
  const Uuid id = Uuid::v4();
  // The id is handed out only once it is saved, so a caller never gets one that the next run could
  // not find.
  TRY(files::replace_file(path_, id.text()));
  return id;
}

IoResult<void> StoredId::remove() const {
  return files::remove_durably(path_);
}

Identity::Identity(const Path& folder, BuildChannel channel)
    : identity_file_(folder / "telemetry-identity.json"),
      channel_(channel),
      install_id_file_(folder / "telemetry-install-id"),
      job_epoch_file_(folder / "telemetry-job-epoch") {
  // Rewriting the file through valid_cache drops an id that was cached for another channel or
  // environment. The install id is not read here; until sync_install_id runs, the epoch has a
  // random distinct_id.
  const std::string contents = json::write(Stored{channel, valid_cache(identity_file_, channel)});
  if (files::read_text(identity_file_, 16'384).value_or("") != contents)
    (void)files::replace_file(identity_file_, contents);
}

void Identity::set_permissions(Permissions permissions) {
  const auto state = state_.lock();
  if (permissions == state->epoch.permissions) return;
  // The link needs linking and at least one kind of report: with linking and error_reports on it
  // stays, even if analytics is off.
  if (!permissions.linking || !(permissions.analytics || permissions.error_reports))
    drop_account_link();
  rotate(*state, permissions);
}

IoResult<void> Identity::sync_install_id(bool analytics) {
  // The temporary lock lives until the end of the whole expression, so it covers the call.
  return sync_install_id(*state_.lock(), analytics);
}

IoResult<void> Identity::reset_install_id(bool analytics) {
  const auto state = state_.lock();
  // The old file has to go first, or the sync would read the same id back. If removal fails, the
  // id and the epoch stay as they were.
  TRY(install_id_file_.remove());
  return sync_install_id(*state, analytics);
}

void Identity::forget() {
  const auto state = state_.lock();
  drop_account_link();
  rotate(*state, state->epoch.permissions);
}

void Identity::open_job_epoch() {
  job_epoch_.exchange(job_epoch_file_.read_or_create().ok());
}

IoResult<void> Identity::end_job_epoch() {
  // Memory is cleared first, so job_epoch() yields nothing even if removing the file fails.
  job_epoch_.exchange(std::nullopt);
  return job_epoch_file_.remove();
}

IoResult<void> Identity::sync_install_id(State& state, bool analytics) {
  std::optional<Uuid> id;
  if (analytics) {
    id = TRY(install_id_file_.read_or_create());
  } else {
    TRY(install_id_file_.remove());
  }
  // The same id again begins no new epoch; gaining, losing or replacing one does.
  if (std::exchange(state.install_id, id) != id) rotate(state, state.epoch.permissions);
  return {};
}

void Identity::rotate(State& state, Permissions permissions) {
  Epoch next{permissions};
  if (state.install_id) next.distinct_id = state.install_id->text();
  // The new epoch is in place before the old one's requests are cancelled, and listeners hear of
  // it last. The caller must hold the state lock throughout, which keeps the announcements in
  // order.
  std::exchange(state.epoch, next).ended.cancel();
  on_epoch.notify(next);
}

void Identity::drop_account_link() {
  if (valid_cache(identity_file_, channel_))
    (void)files::replace_file(identity_file_, json::write(Stored{channel_}));
}

}  // namespace vorlen::telemetry
