/*
 * Finds out how a destination folder behaves by making entries in it and looking at the result,
 * and guesses from paths and environment variables whether a sync service watches it. The name
 * probe works in a hidden directory of its own, whose prefix and two file names are also what the
 * sweep goes by, so these constants must stay in step with what the probe creates.
 */
#include "handoff/destinations/probes.h"

#include <cstdlib>

#include "base/uuid.h"
#include "files/paths.h"
#include "files/publish_probe.h"
#include "files/scratch_dir.h"

namespace vorlen::handoff {
namespace {

using files::Dir;
using Kind = DestinationError::Kind;

constexpr std::string_view rules_prefix = ".vorlen-handoff-rules-";
constexpr std::string_view lower_case_name = "case-a";
constexpr std::string_view decomposed_name = "cafe\u0301";

// An unset variable and an empty one both give nothing, so neither can match a folder.
std::optional<Path> below_variable(const Path& folder, const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return files::relative_below(folder, value);
}

// Whether a file that is made as `name` is also found as `spelling`.
IoResult<bool> takes_for_same(const Dir& dir, std::string_view name, std::string_view spelling) {
  TRY(dir.create_new(name));
  // Looked up before the file is removed: with "case-a" on disk, finding "CASE-A" means that the
  // file system ignores case. A lookup that fails for whatever reason counts as not found.
  const bool found = dir.stat(spelling).has_value();
  TRY(dir.remove_file(name));
  return found;
}

IoResult<files::NameRules> try_spellings(const Dir& parent, std::string_view name) {
  const Dir dir = TRY(parent.open_dir(name));
  return files::NameRules{TRY(takes_for_same(dir, lower_case_name, "CASE-A")),
                          TRY(takes_for_same(dir, decomposed_name, "caf\u00E9"))};
}

}  // namespace

bool synced_under_home(const Path& relative) {
  // An empty path has no first component to dereference. The whole component is compared, so
  // "Dropbox/2024" matches but "Dropbox-old" does not.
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
  // These variables can point outside the home folder, so they are tried on their own.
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
  // The fresh UUID keeps probes that run at the same time in the same folder apart.
  const std::string name = std::string(rules_prefix) + Uuid::v7().simple();
  TRY(dir.make_dir(name).or_error(Kind::name_rules_unavailable));
  const IoResult<files::NameRules> rules = try_spellings(dir, name);
  // The directory is removed before the result is looked at, so a failed trial is cleaned up too.
  // If the removal fails, the rules are withheld even when they were found.
  if (!dir.remove_dir(name) || !rules) return fail(Kind::name_rules_unavailable);
  return *rules;
}

DestinationResult<void> sweep_probe_leftovers(const Dir& dir) {
  const auto is_rules_file = [](std::string_view name, files::FileId) {
    return name == lower_case_name || name == decomposed_name;
  };
  // The publish probes are swept only if the first sweep succeeded.
  if (!files::ScratchDir::sweep(dir, rules_prefix, is_rules_file, 32) ||
      !files::sweep_publish_probes(dir)) {
    return fail(Kind::probe_denied);
  }
  return {};
}

}  // namespace vorlen::handoff
