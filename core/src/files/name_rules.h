#pragma once

#include "base/json/record.h"
#include "files/dir.h"
#include "files/mounts.h"

namespace vorlen::files {

// Which spellings a volume takes for the same name.
struct NameRules {
  bool case_insensitive = false;
  bool normalization_insensitive = false;

  bool operator==(const NameRules&) const = default;
};
JSON_RECORD(NameRules, case_insensitive, normalization_insensitive);

// The rules where `dir` lies: by the type of its file system, or else by looking up another
// spelling of one of its entries. Nothing when neither tells. It writes nothing.
std::optional<NameRules> name_rules(const Dir& dir, const MountTable& table = read_mount_table());

}  // namespace vorlen::files
