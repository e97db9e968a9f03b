/*
 * Looks up name rules by device first and asks the drive only for a device not yet known, and
 * tells whether an open folder is gone.
 */
#include "import/sources/volume.h"

#include "files/drive.h"

namespace vorlen::import {

std::optional<files::NameRules> VolumeRules::rules_for(
    const std::shared_ptr<const files::Dir>& root, std::string_view folder, std::uint64_t device,
    Duration patience, const CancellationToken& cancel, bool& answered) {
  answered = true;
  if (const auto known = by_device_.find(device); known != by_device_.end()) return known->second;
  // This folder was reached before but gave no rules, so it is not asked again and `answered`
  // stays true. A timeout is not remembered here, so it can be retried.
  if (last_silent_folder_ == folder) return std::nullopt;

  const files::DriveRef drive = files::drive_of(*root, Path(std::string(folder)));
  // The outer optional is empty when the call gave no answer, the inner one when the folder gave
  // no rules.
  const std::optional<std::optional<files::NameRules>> looked = drive->call(
      patience,
      [root, folder = std::string(folder)]() -> std::optional<files::NameRules> {
        const IoResult<files::Dir> dir = root->open_dir(folder, files::Links::beneath);
        return dir ? files::name_rules(*dir) : std::nullopt;
      },
      &cancel);
  if (!looked) {
    answered = false;
    return std::nullopt;
  }
  const std::optional<files::NameRules>& rules = *looked;
  if (rules) {
    by_device_.emplace(device, *rules);
  } else {
    last_silent_folder_ = folder;
  }
  return rules;
}

bool root_is_gone(const files::Dir& folder) {
  if (!folder.names()) return true;
  // A deleted folder that is still open has no links left.
  const IoResult<files::Metadata> status = folder.metadata();
  return status && status->links == 0;
}

}  // namespace vorlen::import
