#pragma once

#include "base/sqlite/connection.h"
#include "handoff/ledger/error.h"

// Named recipes. Saving one adds a version, so a job always finds the recipe it was planned with.
namespace vorlen::handoff::ledger {

struct PresetVersion {
  std::string uid;
  std::uint32_t version = 0;
  Recipe recipe;
  // The export preset of the previous major version that this replaces, for life.
  std::optional<std::string> legacy_preset_uid;
  std::string created_at;
};

// A new preset is refused with `preset_limit` when the list is full.
LedgerResult<PresetVersion> add_preset_version(sqlite::Connection& db, const std::string& uid,
                                               Recipe recipe,
                                               const std::optional<std::string>& legacy_preset_uid,
                                               const std::string& now);
LedgerResult<PresetVersion> get_preset_version(sqlite::Connection& db, const std::string& uid,
                                               std::uint32_t version);
// The latest version of each, by uid.
LedgerResult<std::vector<PresetVersion>> list_presets(sqlite::Connection& db);

// Adds whichever are missing, each as "builtin-" and its slug.
LedgerResult<void> seed_builtin_social(sqlite::Connection& db, const std::string& now);
LedgerResult<std::optional<std::string>> builtin_legacy_link(sqlite::Connection& db,
                                                             std::string_view preset_uid);
LedgerResult<std::optional<NormalizedCrop>> legacy_saved_crop(sqlite::Connection& db,
                                                              std::string_view legacy_preset_uid,
                                                              std::int64_t image_id);

}  // namespace vorlen::handoff::ledger
