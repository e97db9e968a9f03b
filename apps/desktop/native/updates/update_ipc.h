#pragma once

#include <atomic>

#include "native/bridge/commands.h"
#include "native/updates/updater.h"

// Updating in place, in the steps that the interface takes one at a time: may it happen now, is
// there a newer version, fetch it, put it in place, and start it.
namespace vorlen::update_ipc {

struct UpdateStatus {
  bool configured = false;
  bool busy = false;
  bool undone =
      false;  // This version runs again, since the update installed over it did not start.
};
JSON_RECORD(UpdateStatus, configured, busy, undone);

// Whether this run began by undoing an update, which it says until it ends.
struct UndoneUpdate {
  const bool undone = updater::started_after_undone_update();
};

struct UpdateCandidate {
  std::uint32_t rid = 0;
  std::string current_version;
  std::string version;
};
JSON_RECORD_WITH(UpdateCandidate, camel_case, rid, current_version, version);

// On the wire each is its text alone.
NAMED_ENUM_AS(UpdateError, (downloading, "update download in progress"),
              (state_unavailable, "update state unavailable"), (unavailable, "update unavailable"),
              (download_failed, "update download failed"),
              (busy, "finish current work before installing"),
              (config_unavailable, "config unavailable"), (install_failed, "update install failed"),
              (install_permission_denied, "update install permission denied"),
              (install_disk_full, "update install disk full"),
              (install_file_missing, "update install file missing"),
              (install_invalid_archive, "update install archive invalid"),
              (install_recovery_failed, "update install recovery failed"),
              (stopped, "update install stopped"), (lock_unavailable, "lock unavailable"),
              (install_locked, "install or rename in progress"));
std::string_view message_of(UpdateError error);
Failure classify(UpdateError error);

// What a check offered, by the number that the interface was given.
struct Offers {
  std::uint32_t last_rid = 0;
  std::map<std::uint32_t, updater::Update> updates;
};

struct Staged {
  updater::Update update;
  Bytes bytes;
};

// The one downloaded release, held in memory until it is installed or replaced.
struct StagedUpdate {
  Guarded<std::optional<Staged>> slot;
  std::atomic<bool> downloading = false;
  Guarded<Offers> offers;
};

// The updater's part of the application's plug-in configuration: the beta channel's address and
// the update key, when the build names a host and a key.
json::Object plugin_configuration(const bridge::BuildSettings& settings);
// Whether the configuration lists exactly the beta channel's address.
bool endpoint_configured(const json::Object& configuration, const bridge::BuildSettings& settings);

UpdateStatus update_status(App& app);

// Classifies a failed installation and says what it was on standard error.
UpdateError install_error(const updater::UpdaterError& error);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::update_ipc
