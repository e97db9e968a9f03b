#pragma once

#include <string>
#include <string_view>

#include "files/name_rules.h"

namespace vorlen::catalog {

// One spelling for all the spellings that a volume with these rules takes for the same name.
std::string fold_component(std::string_view name, files::NameRules rules);

// A stored `rel_path` as a path below its root's folder: without its leading slash.
inline std::string_view below_root(std::string_view rel_path) {
  return rel_path.starts_with('/') ? rel_path.substr(1) : rel_path;
}

// What makes a photo unique in its root. Nothing while the volume's rules are undetermined.
std::optional<std::string> path_key(std::string_view rel_path,
                                    std::optional<files::NameRules> rules);

// What `images.path_key_state` says of such a key.
inline std::string_view path_key_state(const std::optional<std::string>& key) {
  return key ? "keyed" : "pending";
}

}  // namespace vorlen::catalog
