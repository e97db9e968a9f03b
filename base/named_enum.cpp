/*
 * Cuts an enumerator list into names so that a name's position in the vector equals its
 * enumerator's value.
 */
#include "base/named_enum.h"

#include <algorithm>

#include "base/text.h"

namespace vorlen {

NameSet::NameSet(std::string_view type_name, std::string_view list) : type_name_(type_name) {
  for (std::string_view entry : text::split(list, ',')) {
    std::string_view name = text::trim(entry);
    if (name.ends_with('_')) name.remove_suffix(1);
    // NAMED_ENUM_AS puts a comma after its last name too; the empty entry this can leave is no
    // name.
    if (!name.empty()) names_.push_back(name);
  }
}

std::optional<std::size_t> NameSet::find(std::string_view name) const {
  const auto found = std::ranges::find(names_, name);
  if (found == names_.end()) return std::nullopt;
  return found - names_.begin();
}

}  // namespace vorlen
