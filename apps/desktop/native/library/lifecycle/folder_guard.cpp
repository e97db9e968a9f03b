/*
 * Decides whether a folder may hold a library, without writing to it. `guard_folder` resolves and
 * opens the folder and returns the handle together with the resolved path, so that later checks
 * work on the folder that was examined. `guard_open` can be repeated on that result, while
 * `sidecars_safe` and `has_sidecar` look at the names that SQLite and the backups would use inside
 * it.
 */
#include "native/library/lifecycle/folder_guard.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "catalog/store/backup.h"

namespace vorlen::library {
namespace {

constexpr std::string_view folder_unavailable = "That folder is unavailable.";

// Looks at every part of the path and ignores ASCII case, so `/photos/.Vorlen-Creating-1/x` is
// refused for its middle part.
LibraryResult<void> refuse_if_being_created(const Path& path) {
  for (const Path& part : path) {
    if (text::ascii_lower(part.native()).starts_with(creating_prefix))
      return fail(unusable_folder());
  }
  return {};
}

// Only a missing folder gets a subreason: with its drive connected the folder itself is gone,
// otherwise the volume is not mounted.
LibraryError unresolvable(const Path& folder, const IoError& cause) {
  using enum telemetry::LibraryOpenSubreason;
  LibraryError error = unavailable(folder_unavailable, classify(cause));
  if (cause.kind == IoErrorKind::not_found) {
    error.open_subreason =
        files::is_drive_connected(folder) ? library_folder_missing : volume_unmounted;
  }
  return error;
}

std::vector<std::string> sidecar_names(std::string_view name) {
  std::vector<std::string> names;
  names.reserve(catalog::side_file_suffixes.size());
  for (const std::string_view suffix : catalog::side_file_suffixes) {
    names.push_back(fmt::format("{}{}", name, suffix));
  }
  return names;
}

// Nothing when there is no such entry.
LibraryResult<std::optional<files::FileKind>> kind_of(const files::Dir& folder,
                                                      std::string_view name) {
  // Only "not found" counts as absent. An entry that cannot be examined makes the folder unusable,
  // since it might be a link.
  const IoResult<files::Metadata> entry = folder.stat(name);
  if (entry) return entry->kind;
  if (entry.error().kind == IoErrorKind::not_found) return std::nullopt;
  return fail(unusable_folder());
}

}  // namespace

LibraryResult<GuardedFolder> guard_folder(const Path& folder, const Env& env) {
  TRY(refuse_if_being_created(folder));
  const Path path = TRY(files::canonical(folder).map_error(std::bind_front(unresolvable, folder)));
  // Checked again because a link with a harmless name may lead into a library that is being made.
  TRY(refuse_if_being_created(path));
  files::Dir dir = TRY(files::Dir::open(path).map_error(unavailable_because(folder_unavailable)));
  GuardedFolder guarded{std::move(dir), path};
  TRY(guard_open(guarded, env));
  TRY(catalog::require_local_directory(path).map_error(lock_error));
  return guarded;
}

LibraryResult<void> guard_open(const GuardedFolder& folder, const Env& env) {
  return files::guard_handle_bounded(folder.dir, folder.path, env.protected_library, env.look_limit)
      .map_error([](files::GuardError error) {
        // A refusal is final for this folder. Any other error means that no answer came within
        // `look_limit`, so the user is asked to try again.
        if (error == files::GuardError::refused) return unusable_folder();
        return unavailable(
            "Vorlen couldn't confirm this folder is safe to use while a network drive isn't "
            "responding. Connect the drive or wait a moment, then try again.");
      });
}

LibraryResult<void> sidecars_safe(const files::Dir& folder, SideFiles existing) {
  std::vector<std::string> names = sidecar_names(catalog::catalog_file_name);
  names.emplace_back(catalog::restore_staged_name);
  names.emplace_back(catalog::restore_journal_name);
  for (const std::string& name : names) {
    const std::optional<files::FileKind> kind = TRY(kind_of(folder, name));
    // With `refused`, any entry is too much, whatever its kind. With `allowed`, an entry may stay
    // if it is a regular file.
    if (kind && existing == SideFiles::refused) {
      return fail(
          LibraryError{LibraryErrorCode::exists, "This folder already contains catalog files."});
    }
    if (kind && kind != files::FileKind::regular) return fail(unusable_folder());
  }
  // The backups are a folder, so they are checked apart from the files; a real directory passes in
  // both modes.
  const std::optional<files::FileKind> backups = TRY(kind_of(folder, catalog::backups_folder_name));
  if (backups && backups != files::FileKind::directory) return fail(unusable_folder());
  return {};
}

bool has_sidecar(const files::Dir& folder, std::string_view name) {
  return std::ranges::any_of(
      sidecar_names(name), [&](const std::string& side) { return folder.stat(side).has_value(); });
}

}  // namespace vorlen::library
