#include "handoff/destinations/probes.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "base/uuid.h"
#include "files/contained.h"
#include "files/paths.h"
#include "files/publish_probe.h"

namespace vorlen::handoff {
namespace {

using files::Dir;
using Kind = DestinationError::Kind;

constexpr std::string_view rules_prefix = ".vorlen-handoff-rules-";
constexpr std::string_view publish_prefix = ".vorlen-probe-publish-";
constexpr std::string_view lower_case_name = "case-a";
constexpr std::string_view decomposed_name = "cafe\u0301";

std::optional<Path> below_variable(const Path& folder, const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return files::relative_below(folder, value);
}

// Whether a file that is made as `name` is also found as `spelling`.
IoResult<bool> takes_for_same(const Dir& dir, std::string_view name, std::string_view spelling) {
  TRY(dir.create_new(name));
  const bool found = dir.stat(spelling).has_value();
  TRY(dir.remove_file(name));
  return found;
}

IoResult<files::NameRules> try_spellings(const Dir& parent, std::string_view name) {
  const Dir dir = TRY(parent.open_dir(name));
  return files::NameRules{TRY(takes_for_same(dir, lower_case_name, "CASE-A")),
                          TRY(takes_for_same(dir, decomposed_name, "caf\u00E9"))};
}

bool is_hex_after(std::string_view name, std::string_view prefix, std::size_t digits) {
  return name.starts_with(prefix) && name.size() == prefix.size() + digits &&
         text::from_hex(name.substr(prefix.size()));
}

bool is_rules_file(std::string_view name) {
  return name == lower_case_name || name == decomposed_name;
}

bool is_publish_file(std::string_view name) {
  return is_hex_after(name, "a-", 16) || is_hex_after(name, "b-", 16) ||
         is_hex_after(name, "c-", 16);
}

DestinationResult<void> remove_leftover(const Dir& parent, const std::string& name,
                                        bool (*is_probe_file)(std::string_view)) {
  const Dir dir = TRY(parent.open_dir(name).or_error(Kind::probe_denied));
  for (const files::DirEntry& entry : TRY(dir.list().or_error(Kind::listing_unavailable))) {
    if (entry.kind != files::FileKind::regular || !is_probe_file(entry.name)) continue;
    TRY(dir.remove_file(entry.name).or_error(Kind::probe_denied));
  }
  const files::FileId opened = TRY(files::dir_identity(dir).or_error(Kind::probe_denied));
  if (files::child_dir_identity(parent, name).ok() != opened) return fail(Kind::probe_denied);
  return parent.remove_dir(name).or_error(DestinationError(Kind::probe_denied));
}

}  // namespace

bool synced_under_home(const Path& relative) {
  const std::string first = relative.empty() ? "" : relative.begin()->native();
  for (const char* service : {"Dropbox", "OneDrive", "ownCloud", "Nextcloud", "Google Drive"}) {
    if (first == service) return true;
  }
  return first.starts_with("OneDrive - ") || files::is_within(relative, "Library/CloudStorage") ||
         files::is_within(relative, "Library/Mobile Documents");
}

bool is_synced_folder(const Path& folder) {
  const auto relative = below_variable(folder, "HOME");
  if (relative && synced_under_home(*relative)) return true;
  return below_variable(folder, "OneDrive") || below_variable(folder, "OneDriveConsumer") ||
         below_variable(folder, "OneDriveCommercial");
}

DestinationResult<void> strict_probe(const Dir& dir) {
  switch (files::check_atomic_publish(dir)) {
    case files::AtomicPublish::supported: return {};
    case files::AtomicPublish::unsupported:
      return fail(files::LocationError::cannot_publish_safely);
    case files::AtomicPublish::untested: return fail(Kind::probe_denied);
    case files::AtomicPublish::cleanup_failed: return fail(files::LocationError::probe_cleanup);
  }
  std::unreachable();
}

DestinationResult<files::NameRules> probe_name_rules(const Dir& dir) {
  const std::string name = std::string(rules_prefix) + Uuid::v7().simple();
  TRY(dir.make_dir(name).or_error(Kind::name_rules_unavailable));
  const IoResult<files::NameRules> rules = try_spellings(dir, name);
  if (!dir.remove_dir(name) || !rules) return fail(Kind::name_rules_unavailable);
  return *rules;
}

DestinationResult<void> sweep_probe_leftovers(const Dir& dir) {
  for (const files::DirEntry& entry : TRY(dir.list().or_error(Kind::listing_unavailable))) {
    if (is_hex_after(entry.name, rules_prefix, 32)) {
      TRY(remove_leftover(dir, entry.name, is_rules_file));
    } else if (is_hex_after(entry.name, publish_prefix, 16)) {
      TRY(remove_leftover(dir, entry.name, is_publish_file));
    }
  }
  return {};
}

}  // namespace vorlen::handoff
