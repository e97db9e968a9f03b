/*
 * Decides whether a folder's volume ignores case, first from the file system type in the mount
 * table and, when that type is in neither list, by asking the disk for a respelled entry. An empty
 * result means unknown, which callers must keep apart from case-sensitive.
 */
#include "files/name_rules.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace vorlen::files {
namespace {

constexpr std::array<std::string_view, 3> ignoring_case = {"vfat", "msdos", "exfat"};
constexpr std::array<std::string_view, 5> exact = {"ext4", "xfs", "btrfs", "tmpfs", "overlay"};

std::optional<NameRules> rules_by_type(const Dir& dir, const MountTable& table) {
  const Mount* mount = table.find(dir.path().value_or(Path()));
  if (mount == nullptr) return std::nullopt;
  if (std::ranges::count(ignoring_case, mount->type) > 0)
    return NameRules{.case_insensitive = true};
  if (std::ranges::count(exact, mount->type) > 0) return NameRules{};
  return std::nullopt;
}

std::optional<NameRules> rules_by_lookup(const Dir& dir) {
  const std::vector<std::string> names = dir.names().value_or(std::vector<std::string>());
  for (const std::string& name : names) {
    const std::string upper = text::ascii_upper(name);
    // "IMG.jpg" is tried as "IMG.JPG" and "DCIM" as "dcim"; "2024" has no second spelling and is
    // passed over.
    const std::string other = upper != name ? upper : text::ascii_lower(name);
    if (other == name) continue;
    // With both spellings listed, a lookup would succeed even where case counts.
    if (std::ranges::count(names, other) > 0) return NameRules{};
    const IoResult<Metadata> found = dir.stat(other);
    // Only a plain not-found shows that case counts; another error tells nothing.
    if (!found && found.error().kind != IoErrorKind::not_found) return std::nullopt;
    return NameRules{.case_insensitive = found.has_value()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<NameRules> name_rules(const Dir& dir, const MountTable& table) {
  const std::optional<NameRules> known = rules_by_type(dir, table);
  return known ? known : rules_by_lookup(dir);
}

}  // namespace vorlen::files
