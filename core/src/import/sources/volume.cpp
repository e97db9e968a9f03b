#include "import/sources/volume.h"

namespace vorlen::import {

std::optional<files::NameRules> VolumeRules::rules_for(const files::Dir& root,
                                                       std::string_view folder,
                                                       std::uint64_t device) {
  if (const auto known = by_device_.find(device); known != by_device_.end()) return known->second;
  if (last_silent_folder_ == folder) return std::nullopt;

  const IoResult<files::Dir> dir = root.open_dir(folder, files::Links::beneath);
  const std::optional<files::NameRules> rules = dir ? files::name_rules(*dir) : std::nullopt;
  if (rules) {
    by_device_.emplace(device, *rules);
  } else {
    last_silent_folder_ = folder;
  }
  return rules;
}

bool root_is_gone(const files::Dir& folder) {
  if (!folder.names()) return true;
  const IoResult<files::Metadata> status = folder.metadata();
  return status && status->links == 0;
}

}  // namespace vorlen::import
