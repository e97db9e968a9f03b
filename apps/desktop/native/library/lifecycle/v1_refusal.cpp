/*
 * Decides whether a folder may be used or must be refused because it may belong to a Vorlen 1.3
 * library. `judge` looks for an old catalog in the folder itself, then compares the folder with
 * the places that 1.3 keeps by default or names in its settings; `v1_refusal` turns the verdict
 * into an error. Looks at those places are bounded by `look_limit`, and one that brings no answer
 * leads to `unverified`. Where a place was last seen to lead is remembered in a file, which can
 * stand in when its drive is away.
 */
#include "native/library/lifecycle/v1_refusal.h"

#include <algorithm>

#include "files/drive.h"
#include "files/paths.h"
#include "files/remembered_paths.h"

namespace vorlen::library {
namespace {

constexpr std::string_view v1_paths_file = "v1_paths.json";

// In rising order of weight.
enum class Verdict { clear, unverified, legacy };

struct V1Settings {
  std::optional<Path> data_dir;
  std::optional<Path> photo_library;
};

// A value that is not a string, or an empty one, counts as no path, and `compare` then finds
// nothing to object to.
std::optional<Path> path_at(const json::Value& settings, std::string_view key) {
  const std::string* path = settings[key].as_string();
  return path != nullptr && !path->empty() ? std::optional<Path>(*path) : std::nullopt;
}

// Nothing when the file is there but cannot be understood.
std::optional<V1Settings> read_settings(const Path& file) {
  const IoResult<std::string> text = files::read_text(file);
  // A missing file gives empty settings, which match no folder. Any other read error goes on as an
  // empty text, which is not valid JSON, so it ends as nothing and `judge` refuses the folder.
  if (!text && text.error().kind == IoErrorKind::not_found) return V1Settings{};
  const auto settings = json::parse(text.value_or(""));
  if (!settings || settings->as_object() == nullptr) return std::nullopt;
  return V1Settings{path_at(*settings, "dataDir"), path_at(*settings, "photosLibraryLocation")};
}

// Every path under which `location` may appear; none when it is not known where it leads.
std::vector<Path> v1_paths(const Path& location, const Env& env) {
  const files::RememberedPaths memory(env.config_file(v1_paths_file));
  // The drive that the location names by its text: one that it reaches by a link is not known
  // before the link is followed, which is what may not answer.
  const files::DriveRef drive = files::drive_of(location);
  // The outer result tells whether the look was answered, the inner one whether the path could be
  // resolved.
  const auto resolved =
      drive->call(env.look_limit, [location] { return files::canonical(location); });
  if (resolved && *resolved) {
    memory.remember(location, **resolved);
    return {location, **resolved};
  }

  const bool is_missing = resolved && resolved->error().kind == IoErrorKind::not_found;
  const std::optional<files::ResolvedPath> partly =
      drive
          ->call(env.look_limit,
                 [location] {
                   return files::resolve_without_network(location, files::read_mount_table());
                 })
          .value_or(std::nullopt);
  const bool is_settled = partly && !partly->stopped_at_automount;
  // A place that is missing, or lies behind an automount that was not entered, may lead elsewhere
  // once its drive is back, so the remembered path is compared too. Without a remembered path, an
  // unentered automount leaves the list empty, which `compare` reads as unverified.
  const bool trusts_memory = is_missing || (partly && !is_settled);
  const std::optional<Path> last_seen = trusts_memory ? memory.find(location) : std::nullopt;
  if (!is_settled && !last_seen) return {};

  std::vector<Path> forms = {location};
  if (partly) forms.push_back(partly->path);
  if (last_seen) forms.push_back(*last_seen);
  return forms;
}

Verdict compare(const Path& folder, const std::optional<Path>& location,
                bool (*touches)(const Path&, const Path&), const Env& env) {
  if (!location) return Verdict::clear;
  const std::vector<Path> forms = v1_paths(*location, env);
  if (forms.empty()) return Verdict::unverified;
  // `folder` is bound as the first argument of `touches` and each form is the second; the order
  // matters to `is_within`.
  return std::ranges::any_of(forms, std::bind_front(touches, folder)) ? Verdict::legacy
                                                                      : Verdict::clear;
}

Verdict judge(const GuardedFolder& folder, const Env& env) {
  const IoResult<files::Metadata> old_catalog = folder.dir.stat("vorlen.db");
  // Only a definite "not found" lets the folder pass; another error, such as a denied permission,
  // counts as an old catalog.
  if (old_catalog || old_catalog.error().kind != IoErrorKind::not_found) return Verdict::legacy;
  if (!env.data_dir) return Verdict::clear;

  const Path app_folder = *env.data_dir / "app.vorlen";
  const Verdict in_app_folder = compare(folder.path, app_folder, files::is_within, env);
  if (in_app_folder != Verdict::clear) return in_app_folder;

  const Path settings_file = app_folder / ".settings.json";
  const auto answer = files::drive_of(settings_file)
                          ->call(env.look_limit, std::bind_front(read_settings, settings_file));
  if (!answer) return Verdict::unverified;
  const std::optional<V1Settings>& settings = *answer;
  if (!settings) return Verdict::legacy;
  // Takes the weightier verdict, which relies on the order of the enumerators: clear with
  // unverified gives unverified, and unverified with legacy gives legacy.
  return std::max(compare(folder.path, settings->data_dir, files::is_within, env),
                  compare(folder.path, settings->photo_library, files::paths_overlap, env));
}

}  // namespace

LibraryResult<void> v1_refusal(const GuardedFolder& folder, const Env& env) {
  switch (judge(folder, env)) {
    case Verdict::clear: return {};
    case Verdict::legacy:
      return fail(
          LibraryError{LibraryErrorCode::legacy,
                       "This app cannot open Vorlen 1.3 libraries yet. Nothing was changed."});
    case Verdict::unverified:
      return fail(unavailable(
          "Vorlen couldn't confirm this folder is clear of your Vorlen 1.3 library while its drive "
          "isn't responding. Connect the drive or wait a moment, then try again."));
  }
  std::unreachable();
}

std::optional<std::string> remembered_paths_notice(const Env& env) {
  for (const auto& file :
       {env.config_file(v1_paths_file), env.protected_library.reach_cache_file}) {
    // The first unreadable file ends the search, so at most one notice is given.
    if (std::optional<std::string> notice = files::RememberedPaths(file).unreadable())
      return notice;
  }
  return std::nullopt;
}

}  // namespace vorlen::library
