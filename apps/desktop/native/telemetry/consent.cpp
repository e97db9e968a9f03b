/*
 * Keeps the saved privacy choices, the consent in force and the anonymous ids in step. At start
 * `load` reads the record, renews the ids if the build channel changed, and puts the choices into
 * force. `update` narrows consent first, then writes to disk, and widens consent last, so a crash
 * or failed write in between cannot leave a switch on that was not saved. `put_into_force` is
 * where the shared consent and the identity's permissions change, and public methods hold the lock
 * on `stored_` while they work.
 */
#include "native/telemetry/consent.h"

#include "native/telemetry/errors/dsn.h"
#include "native/telemetry/signals/job_reports.h"

namespace vorlen::telemetry {
namespace {

using privacy::PrivacyRecord;

// These messages travel as views in `Attempt`, so they must be literals that outlive the call. The
// test of the job epoch compares this one word for word.
constexpr std::string_view not_saved = "the privacy choice was not saved";
constexpr std::string_view all_off =
    "Could not save privacy choices. All reports are off. Try again.";
// Used when the file may still hold the earlier choices, whereas `all_off` is for a failed save
// after which they could be revoked on disk.
constexpr std::string_view may_return =
    "Reports are off for this run, but saved choices may return after restarting. Make the app "
    "config writable and try again.";
constexpr std::string_view not_updated =
    "Reports are off for this run. Saved privacy choices could not be updated and may return after "
    "restarting. "
    "Try saving again when the app config is writable.";
constexpr std::string_view id_not_synced =
    "Reports are off for this run. The anonymous install id could not be saved or removed. Check "
    "that the app config is writable.";

auto refusal(std::string_view message) {
  return fail(
      settings::SettingsError{settings::SettingsErrorCode::not_saved, std::string(message)});
}

// Leaves out `linking`, which is not part of `Consent` and is passed to `put_into_force`
// separately.
Consent consent_of(const privacy::PrivacyChoices& choices) {
  return {choices.analytics.value, choices.error_reports.value, choices.timings.value};
}

// With analytics on and error reports off now, and the reverse wanted, both come out off: nothing
// is switched on by this step.
Consent common_to(Consent a, Consent b) {
  return {a.analytics && b.analytics, a.error_reports && b.error_reports, a.timings && b.timings};
}

}  // namespace

ConsentKeeper::ConsentKeeper(Standing& standing, std::function<void()> timings_changed)
    : standing_(standing) {
  if (standing.identity) {
    const auto stored = stored_.lock();
    if (const Attempt loaded = load(*stored); !loaded) stored->save_warning = loaded.error();
  }
  // Set after loading, so that putting the saved choices into force does not call it;
  // `put_into_force` skips an empty function.
  timings_changed_ = std::move(timings_changed);
}

ConsentKeeper::Attempt ConsentKeeper::load(Stored& stored) {
  stored.record = privacy::load(file());
  if (stored.record) {
    PrivacyRecord& record = *stored.record;
    // Kept for comparison, since `transition` changes the record in place and a record that stayed
    // the same need not be written.
    const PrivacyRecord loaded = record;
    const bool new_channel = privacy::transition(record, standing_.channel);
    if ((new_channel && !replace_ids()) || (record != loaded && !privacy::save(file(), record))) {
      record.last_channel = loaded.last_channel;  // So that the next save tries again.
      return fail(not_updated);
    }
  }
  const privacy::PrivacyChoices choices = stored.record.value_or(PrivacyRecord()).choices;
  // A failure here or above returns before the loaded choices come into force.
  TRY(standing_.identity->sync_install_id(choices.analytics.value).or_error(id_not_synced));
  put_into_force(consent_of(choices), choices.linking.value);
  if (choices.analytics.value) standing_.identity->open_job_epoch();
  return {};
}

PrivacySnapshot ConsentKeeper::snapshot() const {
  return snapshot_of(*stored_.lock());
}

settings::SettingsResult<PrivacySnapshot> ConsentKeeper::update(
    const privacy::PrivacyUpdate& update) {
  const auto stored = stored_.lock();
  // Works out the new record apart from the stored one, which is replaced only at the end, once
  // everything has succeeded.
  std::optional<PrivacyRecord> record = privacy::updated(stored->record, standing_.channel, update);
  const Consent live = standing_.consent.copy();
  // When analytics go off, the jobs' records are ended before the choice is saved; if that cannot
  // be done, all reporting stops and the change is refused.
  if (!record || (live.analytics && !record->choices.analytics.value && !revoke_jobs())) {
    put_into_force({}, false);
    return refusal(not_saved);
  }

  const Consent wanted = consent_of(record->choices);
  const bool linking = record->choices.linking.value;
  // What is withdrawn stops before the slow write to disk, while what is newly allowed waits for
  // it. Linking likewise stays only if the current epoch already permits it.
  put_into_force(common_to(live, wanted),
                 linking && standing_.epoch().value_or(Epoch()).permissions.linking);
  if (const Attempt saved = save(*stored, *record); !saved) {
    put_into_force({}, false);
    stored->save_warning = saved.error();
    // The next update then starts from default choices, so turning on one switch does not bring
    // back others from before the failure.
    if (stored->record) stored->record->choices = {};
    return refusal(saved.error());
  }
  stored->save_warning.reset();
  // A job epoch that ended must not return from a file that outlived it: what its jobs recorded
  // belongs to a consent that was withdrawn.
  if (wanted.analytics && !standing_.identity->job_epoch()) {
    // A job epoch whose file could not be removed earlier is tried again here. While it stays,
    // analytics that were off are not turned on.
    if (!standing_.identity->end_job_epoch()) return refusal(not_saved);
    standing_.identity->open_job_epoch();
  }
  put_into_force(wanted, linking);
  *stored = {std::move(record)};
  return snapshot_of(*stored);
}

// The order matters: new ids come first, then the record, then the install id that matches it.
// `stored` is still the old record, which shows whether the channel has changed.
ConsentKeeper::Attempt ConsentKeeper::save(const Stored& stored, PrivacyRecord& record) {
  if (!standing_.identity) return fail(may_return);
  // What one channel has reported is never linked to another's.
  if (!stored.record || stored.record->last_channel != standing_.channel)
    TRY(replace_ids().or_error(may_return));
  record.last_channel = standing_.channel;
  // The choices could not be written, so the fallback tries to revoke them on disk, and its answer
  // decides which message is true.
  if (!privacy::save(file(), record))
    return fail(privacy::revoke_after_failed_save(file(), record) ? all_off : may_return);
  return standing_.identity->sync_install_id(record.choices.analytics.value).or_error(may_return);
}

settings::SettingsResult<void> ConsentKeeper::reset_install_id() {
  // Not read, but it keeps an update from running while the ids are being replaced.
  const auto held = stored_.lock();
  if (!standing_.identity || !replace_ids()) {
    put_into_force({}, false);
    return refusal(not_saved);
  }
  standing_.identity->forget();
  return {};
}

// Without an identity there is no job epoch to end, so the answer is yes. A failure gives false
// and leaves the consent as it is.
bool ConsentKeeper::identity_changed() {
  const auto held = stored_.lock();
  // The epoch stays: only what the jobs recorded could carry over to the next account.
  return !standing_.identity || revoke_jobs();
}

void ConsentKeeper::put_into_force(Consent consent, bool linking) {
  const Consent before = standing_.consent.exchange(consent);
  if (standing_.identity)
    standing_.identity->set_permissions({linking, consent.analytics, consent.error_reports});
  // Called only for a real change, and under the lock on `stored_`. Turning timings off calls it
  // in the first step of `update`, turning them on in the last, so each change is told once.
  if (before.timings != consent.timings && timings_changed_) timings_changed_();
}

// The job epoch ends first; if that fails, the records in the catalog are left alone.
IoResult<void> ConsentKeeper::revoke_jobs() {
  TRY(standing_.identity->end_job_epoch());
  standing_.host.change_catalog(jobs::clear_records_sql);
  return {};
}

IoResult<void> ConsentKeeper::replace_ids() {
  TRY(revoke_jobs());
  // While loading, this is the consent from before the saved choices apply; `sync_install_id` then
  // brings the id in line with them.
  return standing_.identity->reset_install_id(standing_.consent.copy().analytics);
}

PrivacySnapshot ConsentKeeper::snapshot_of(const Stored& stored) const {
  const PrivacyRecord record = stored.record.value_or(PrivacyRecord{.first_run_pending = true});
  PrivacySnapshot snapshot{.choices = record.choices,
                           .channel = standing_.channel,
                           .reset_keys = record.release_reset_keys,
                           .save_warning = stored.save_warning};
  // The live switches replace the saved ones, so after a failed save the interface shows them off.
  const Consent live = standing_.consent.copy();
  snapshot.choices.analytics.value = live.analytics;
  snapshot.choices.error_reports.value = live.error_reports;
  snapshot.choices.timings.value = live.timings;
  if (record.release_prompt_pending) snapshot.offer = PrivacyOffer::release_reset;
  // Comes second so that the first-run offer wins when both are pending.
  if (record.first_run_pending) snapshot.offer = PrivacyOffer::first_run;

  const bool sends = standing_.channel != privacy::BuildChannel::dev;
  snapshot.analytics_available = sends && standing_.has_analytics();
  snapshot.error_reports_available = sends && Dsn::parse(standing_.app.settings().crash_dsn);
  return snapshot;
}

// Called only where there is an identity, and needs a data folder.
Path ConsentKeeper::file() const {
  return *standing_.app.data_folder() / "telemetry-consent.json";
}

}  // namespace vorlen::telemetry
