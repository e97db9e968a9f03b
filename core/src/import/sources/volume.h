#pragma once

#include <map>
#include <memory>
#include <optional>

#include "base/cancellation.h"
#include "base/clock.h"
#include "files/name_rules.h"

namespace vorlen::import {

// Learns how each device under a root compares names, by looking as seldom as it can.
class VolumeRules {
 public:
  // For a file on `device` in `folder` of the root. Nothing while the volume has not told. The
  // folder is looked at on its drive, for as long as that gives something within `patience`;
  // `answered` is false where it did not, or `cancel` was raised first, and nothing is learned.
  std::optional<files::NameRules> rules_for(const std::shared_ptr<const files::Dir>& root,
                                            std::string_view folder, std::uint64_t device,
                                            Duration patience, const CancellationToken& cancel,
                                            bool& answered);

 private:
  std::map<std::uint64_t, files::NameRules> by_device_;
  std::optional<std::string> last_silent_folder_;
};

// Whether an open folder has been deleted, or its drive pulled.
bool root_is_gone(const files::Dir& folder);

}  // namespace vorlen::import
