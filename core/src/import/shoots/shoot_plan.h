#pragma once

#include <map>
#include <string>
#include <variant>

#include "catalog/edits/shoots.h"
#include "import/jobs/plan.h"
#include "import/shoots/days.h"

namespace vorlen::import {

// The key of a single shoot, and of the photos that lie in no subfolder or on no day.
constexpr std::string_view chosen_folder_key = ".";

// How a file gets its shoot key.
using KeyRule = std::variant<record::SingleShoot, record::PerSubfolder, DayGrouping>;

// Which shoot each file of an import joins.
struct ShootPlan {
  KeyRule rule;
  std::map<std::string, ShootChoice> shoots;  // A key that is not here means no shoot.

  bool is_single() const { return std::holds_alternative<record::SingleShoot>(rule); }
  // Both folders are relative to the root.
  std::string key_for_file(std::string_view import_folder, std::string_view folder,
                           std::string_view name) const;
};

catalog::ShootDetails details_of(const NewShoot& shoot);

}  // namespace vorlen::import
