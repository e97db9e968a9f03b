/*
 * Sweeps a library's folder for half-made libraries. An entry has to pass by its name, then its
 * marker, then a lease that can be taken, before anything in it is removed. Failed removals are
 * ignored, so a sweep never stops a library from opening.
 */
#include "native/library/lifecycle/stale_creations.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "catalog/store/schema.h"
#include "native/library/lifecycle/folder_guard.h"

namespace vorlen::library {
namespace {

constexpr std::string_view marker_name = ".vorlen-creating-marker";

// The prefix, the id of another process, a hyphen and hex digits.
bool is_anothers_creation(std::string_view name) {
  if (!name.starts_with(creating_prefix)) return false;
  const std::vector<std::string_view> parts = text::split(name.substr(creating_prefix.size()), '-');
  // In process 4120, the prefix followed by 977-a3F passes, while 4120-a3f is our own and 977-a-b
  // has a part too many. The check for empty is needed because all_of accepts an empty text.
  return parts.size() == 2 && text::is_decimal(parts[0]) && parts[0] != std::to_string(getpid()) &&
         !parts[1].empty() && std::ranges::all_of(text::ascii_lower(parts[1]), text::is_lower_hex);
}

// Answers false, and removes nothing, unless the folder is marked and nobody holds it.
bool empty_abandoned(const files::Dir& folder, const catalog::AppIdentity& identity) {
  // Looked at before the lease is taken, since taking one may leave a lock file in the folder.
  const IoResult<files::Metadata> marker = folder.stat(marker_name);
  if (!marker || !marker->is_file()) return false;
  // Held until this returns, so nobody can start using the folder between the removals.
  const auto lease = catalog::CatalogLease::acquire_in(folder, identity);
  if (!lease) return false;
  (void)folder.remove_file(catalog::catalog_file_name);
  for (const std::string_view suffix : catalog::side_file_suffixes) {
    (void)folder.remove_file(fmt::format("{}{}", catalog::catalog_file_name, suffix));
  }
  (void)folder.remove_file(marker_name);
  (void)folder.remove_file(catalog::lock_file_name);
  return true;
}

}  // namespace

void remove_stale_creating(const files::Dir& library, const catalog::AppIdentity& identity) {
  for (const files::DirEntry& entry : library.list().value_or(std::vector<files::DirEntry>())) {
    if (!is_anothers_creation(entry.name)) continue;
    const IoResult<files::Dir> folder = library.open_dir(entry.name);
    if (folder && empty_abandoned(*folder, identity)) (void)library.remove_dir(entry.name);
  }
}

}  // namespace vorlen::library
