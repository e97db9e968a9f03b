/*
 * Decides which shoot key a file gets under a plan's rule, from its place in the import folder or
 * its capture day, with the chosen folder's key as the fallback.
 */
#include "import/shoots/shoot_plan.h"

#include "import/relative_path.h"

namespace vorlen::import {

std::string ShootPlan::key_for_file(std::string_view import_folder, std::string_view folder,
                                    std::string_view name) const {
  const std::optional<std::string_view> below = path_below(import_folder, folder);
  if (const auto* days = std::get_if<DayGrouping>(&rule)) {
    if (auto key = days->key_of(join_path(below.value_or(folder), name))) return std::move(*key);
  } else if (!is_single() && below && !below->empty()) {
    // Only the first component counts, so "Trip" and "Trip/x" both give "Trip"; without a slash,
    // substr takes it all.
    return std::string(below->substr(0, below->find('/')));
  }
  return std::string(chosen_folder_key);
}

catalog::ShootDetails details_of(const NewShoot& shoot) {
  return {shoot.name, shoot.description, shoot.genre,
          from_name<catalog::ShootColor>(shoot.color.value_or(""))};
}

}  // namespace vorlen::import
