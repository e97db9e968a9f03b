#pragma once

#include <compare>
#include <optional>
#include <string>

namespace vorlen::import {

// A camera or a lens as the catalog names it.
struct GearName {
  std::optional<std::string> make;
  std::optional<std::string> model;

  auto operator<=>(const GearName&) const = default;
};

// The brand as people write it and the model without it: "NIKON CORPORATION" and "NIKON D70" become
// "Nikon" and "D70".
GearName normalize_camera(GearName camera);
// The same for a lens. What cameras write for a lens they cannot name counts as no name.
GearName normalize_lens(GearName lens);

}  // namespace vorlen::import
