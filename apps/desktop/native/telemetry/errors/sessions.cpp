/*
 * Tracks a release-health session and finds runs that ended without closing theirs. start writes a
 * marker file and announces the session; finish sends the last update and deletes the marker, so
 * one that configure finds at the next launch suggests that the run never got that far. A second
 * file holds a random consent epoch, which the marker repeats: it counts as a vanished run only if
 * the two agree. configure belongs at launch, before a new marker overwrites the old.
 */
#include "native/telemetry/errors/sessions.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/semver.h"
#include "files/replace_file.h"

namespace vorlen::telemetry {

JSON_RECORD_WITH(SessionMarker::Time, strict, secs_since_epoch, nanos_since_epoch);
JSON_RECORD_WITH(SessionMarker, strict, sid, started, release, environment, consent_epoch);

namespace {

struct ConsentEpoch {
  std::string epoch;
  std::string environment;
};
JSON_RECORD_WITH(ConsentEpoch, strict, epoch, environment);

bool is_random_id(std::string_view text) {
  return Uuid::parse(text).value_or(Uuid()).version() == 4;
}

bool valid_release(std::string_view release) {
  constexpr std::string_view prefix = "vorlen@";
  return release.starts_with(prefix) &&
         Version::parse(release.substr(prefix.size())).value_or(Version()).numbers[0] == 2;
}

}  // namespace

Sessions::Sessions(const Standing& standing, const Path& folder, EpochTransport* transport)
    : standing_(standing),
      marker_file_(folder / "session-marker.json"),
      consent_file_(folder / "error-consent-epoch"),
      transport_(transport) {}

std::optional<std::string> Sessions::configure(bool allowed, const Epoch& epoch) {
  epoch_ = epoch;
  const auto last_run =
      json::read<SessionMarker>(files::read_text(marker_file_, 4096).value_or(""));
  // A marker that cannot be removed would be reported at every launch.
  const bool taken = files::remove_durably(marker_file_).has_value();
  // The marker is already gone by now and the consent epoch goes too, so a later opt-in starts
  // with a new one.
  if (!allowed || transport_ == nullptr) {
    (void)files::remove_durably(consent_file_);
    return std::nullopt;
  }

  const std::optional<std::string> consent_epoch = stored_consent_epoch();
  const bool vanished =
      last_run && taken && consent_epoch && has_vanished(*last_run, *consent_epoch);
  if (vanished) send(*last_run, SessionStatus::abnormal);
  // A stored epoch is kept from launch to launch; a fresh one is made only when none is valid.
  start(consent_epoch ? consent_epoch : new_consent_epoch());
  return vanished ? std::optional(last_run->release) : std::nullopt;
}

void Sessions::sync_epoch(const Epoch& epoch) {
  if (closed_) return;
  // The old session's last update is the one thing that may cross into the new epoch; without it
  // the session would count as a crash.
  epoch_ = epoch;
  finish(SessionStatus::exited);
  if (epoch.permissions.error_reports && transport_ != nullptr) return start(new_consent_epoch());
  (void)files::remove_durably(consent_file_);
}

void Sessions::close(SessionStatus status) {
  finish(status);
  // Stops sync_epoch from opening another session after the close.
  closed_ = true;
}

std::optional<std::string> Sessions::stored_consent_epoch() const {
  const auto stored = json::read<ConsentEpoch>(files::read_text(consent_file_, 128).value_or(""));
  if (!stored || stored->environment != name_of(standing_.channel) || !is_random_id(stored->epoch))
    return std::nullopt;
  return stored->epoch;
}

std::optional<std::string> Sessions::new_consent_epoch() const {
  const ConsentEpoch fresh{Uuid::v4().text(), std::string(name_of(standing_.channel))};
  // If the epoch cannot be stored, the next launch could not match a marker to it, so start gets
  // nothing and opens no session.
  if (!files::replace_file(consent_file_, json::write(fresh))) return std::nullopt;
  return fresh.epoch;
}

bool Sessions::has_vanished(const SessionMarker& marker, const std::string& consent_epoch) const {
  const std::int64_t started = marker.started.secs_since_epoch;
  return marker.consent_epoch == consent_epoch && valid_release(marker.release) &&
         marker.environment == name_of(standing_.channel) && is_random_id(marker.sid) &&
         started >= 0 && started <= standing_.app.clock().unix_seconds();
}

void Sessions::start(const std::optional<std::string>& consent_epoch) {
  if (!consent_epoch) return;
  const std::int64_t now = standing_.app.clock().unix_millis();
  // 1500 milliseconds are stored as 1 second and 500000000 nanoseconds; send turns them back.
  running_ = SessionMarker{epoch_.session_id.text(),
                           {now / 1000, static_cast<std::uint32_t>(now % 1000 * 1'000'000)},
                           release_name(),
                           std::string(name_of(standing_.channel)),
                           *consent_epoch};
  errors_ = 0;
  (void)files::replace_file(marker_file_, json::write(*running_));
  send(*running_, SessionStatus::ok);
}

void Sessions::finish(SessionStatus status) {
  if (!running_) return;
  // Emptying running_ makes a second finish do nothing. The marker goes after the update, so a
  // process that dies in between still leaves it for the next launch.
  send(*std::exchange(running_, std::nullopt), status);
  (void)files::remove_durably(marker_file_);
}

// Needs a transport: configure and sync_epoch both test for one before a session starts.
void Sessions::send(const SessionMarker& marker, SessionStatus status) const {
  const std::int64_t now = standing_.app.clock().unix_millis();
  const std::int64_t started =
      marker.started.secs_since_epoch * 1000 + marker.started.nanos_since_epoch / 1'000'000;
  // duration is in seconds, and 0 if the clock was set back past the start; init is true for the
  // ok that start sends.
  const json::Object update = {
      {"attrs", json::Object{{"environment", marker.environment}, {"release", marker.release}}},
      {"duration", static_cast<double>(std::max<std::int64_t>(now - started, 0)) / 1000},
      {"errors", errors_},
      {"init", status == SessionStatus::ok},
      {"sid", marker.sid},
      {"started", format_rfc3339(started)},
      {"status", name_of(status)},
      {"timestamp", format_rfc3339(now)},
  };
  transport_->send("session", update, epoch_);
}

}  // namespace vorlen::telemetry
