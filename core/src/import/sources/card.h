#pragma once

#include <optional>
#include <string>

#include "files/descriptor.h"

namespace vorlen::import {

// A mounted volume that was recognised as a camera's.
struct Card {
  Path root;
  std::string volume_uuid;
  std::optional<std::string> volume_name;
  std::optional<std::uint64_t> size_bytes;
  bool has_dcim = false;
};

}  // namespace vorlen::import
