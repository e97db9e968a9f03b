#pragma once

#include "base/json/union.h"
#include "files/descriptor.h"

// The one durable statement of what the user allows to be reported.
namespace vorlen::privacy {

NAMED_ENUM(BuildChannel, release, beta, dev);
NAMED_ENUM(SetBy, default_, user);
NAMED_ENUM(PrivacyKey, analytics, error_reports, timings, linking);

struct Choice {
  bool value = false;
  SetBy set_by = SetBy::default_;

  bool operator==(const Choice&) const = default;
};
JSON_RECORD_WITH(Choice, strict, value, set_by);

struct PrivacyChoices {
  Choice analytics;
  Choice error_reports;
  Choice timings;
  Choice linking;

  Choice& operator[](PrivacyKey key);
  bool operator==(const PrivacyChoices&) const = default;
};
JSON_RECORD_WITH(PrivacyChoices, strict, analytics, error_reports, timings, linking);

struct PrivacyRecord {
  std::uint8_t version = 2;
  PrivacyChoices choices;
  BuildChannel last_channel = BuildChannel::dev;
  // The first release build turns off what a beta had on by default, once, and says so.
  bool release_checked = false;
  bool release_prompt_pending = false;
  std::vector<PrivacyKey> release_reset_keys;
  // The first-run offer is still to be made although there is a record.
  bool first_run_pending = false;

  bool operator==(const PrivacyRecord&) const = default;
};

struct FirstRun {
  PrivacyChoices choices;
};
JSON_RECORD_WITH(FirstRun, strict, choices);

struct Change {
  PrivacyKey key = {};
  bool value = false;
};
JSON_RECORD_WITH(Change, strict, key, value);

struct AcknowledgeRelease {};

using PrivacyUpdate = std::variant<FirstRun, Change, AcknowledgeRelease>;
JSON_UNION(PrivacyUpdate, tagged("kind"), first_run, change, acknowledge_release);

// Nothing for a file that is missing or unusable, which grants nothing.
std::optional<PrivacyRecord> load(const Path& path);
IoResult<void> save(const Path& path, const PrivacyRecord& record);
// Makes sure that the file grants nothing, and answers whether that worked.
bool revoke_after_failed_save(const Path& path, PrivacyRecord record);

// Adapts a record to the running build, and answers whether the channel has changed.
bool transition(PrivacyRecord& record, BuildChannel channel);
// Nothing when the update is refused.
std::optional<PrivacyRecord> updated(const std::optional<PrivacyRecord>& current,
                                     BuildChannel channel, const PrivacyUpdate& update);

}  // namespace vorlen::privacy
