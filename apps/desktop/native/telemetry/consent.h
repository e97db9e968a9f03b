#pragma once

#include "native/settings/settings_error.h"
#include "native/telemetry/standing.h"

namespace vorlen::telemetry {

NAMED_ENUM(PrivacyOffer, first_run, release_reset);

// What the interface shows about privacy. The switches are as they act in this run, which after a
// failure is off whatever the file says.
struct PrivacySnapshot {
  privacy::PrivacyChoices choices;
  privacy::BuildChannel channel = {};
  std::optional<PrivacyOffer> offer;
  std::vector<privacy::PrivacyKey> reset_keys;
  bool linking_available = false;
  bool deletion_available = false;
  std::optional<std::string> save_warning;
  // Whether this build has anywhere to send them; a consent without effect is not asked for.
  bool analytics_available = false;
  bool error_reports_available = false;
};
JSON_RECORD(PrivacySnapshot, choices, channel, offer, reset_keys, linking_available,
            deletion_available, save_warning, analytics_available, error_reports_available);

// The only one that changes consent. A switch that goes off acts at once; one that goes on acts
// only when it is on the disk; and when anything cannot be written, everything is off.
class ConsentKeeper {
 public:
  // Loads the choices and puts them into force. `timings_changed` is called for later changes.
  ConsentKeeper(Standing& standing, std::function<void()> timings_changed);

  PrivacySnapshot snapshot() const;
  settings::SettingsResult<PrivacySnapshot> update(const privacy::PrivacyUpdate& update);
  // A new anonymous install id, to which nothing earlier can be linked.
  settings::SettingsResult<void> reset_install_id();
  // Called before a sign-in is committed: what the jobs recorded may not be carried from one
  // account to another. Answers whether that is sure.
  bool identity_changed();

 private:
  struct Stored {
    std::optional<privacy::PrivacyRecord> record;
    std::optional<std::string> save_warning;
  };
  // An error is the sentence for the user.
  using Attempt = Result<void, std::string_view>;

  Attempt load(Stored& stored);
  Attempt save(const Stored& stored, privacy::PrivacyRecord& record);
  void put_into_force(Consent consent, bool linking);
  IoResult<void> revoke_jobs();
  IoResult<void> replace_ids();
  PrivacySnapshot snapshot_of(const Stored& stored) const;
  Path file() const;

  Standing& standing_;
  std::function<void()> timings_changed_;
  Guarded<Stored> stored_;  // Held for the whole of every change.
};

}  // namespace vorlen::telemetry
