/*
 * Creates a library by making its folder, building a catalog there under a working name and
 * linking it to its real name once it is complete. `create_library` guards the parent and makes
 * the folder; `create_in` then does the rest under a lease that the opened catalog goes on using.
 * The folder and the working file are known by the identity they had when made, and that is
 * compared again between steps, so anything swapped in meanwhile ends the creation. Errors after
 * the folder exists pass through `kept_folder`.
 */
#include "native/library/lifecycle/create_library.h"

#include <fmt/core.h>
#include <unistd.h>

#include "catalog/store/open.h"
#include "files/contained.h"
#include "native/library/lifecycle/v1_refusal.h"

namespace vorlen::library {
namespace {

using catalog::catalog_file_name;
using catalog::CatalogConnection;
using files::Dir;

constexpr std::string_view not_created = "The library could not be created in that folder.";

// A catalog in the making, under a name that nothing takes for a library.
struct WorkingFile {
  std::string name;
  files::FileId id;
};

LibraryError folder_changed() {
  return unavailable("The library folder changed while Vorlen was creating the library.");
}

LibraryError already_a_library() {
  return {LibraryErrorCode::exists, "This folder already contains a library. Open it instead."};
}

// Nothing was made by this call, so the error does not go through `kept_folder`. A taken name gets
// its own advice, because the folder may be left from an earlier try.
LibraryError folder_not_made(const IoError& error) {
  if (error.kind != IoErrorKind::already_exists) {
    return unavailable("The library folder could not be created.", classify(error));
  }
  return {
      LibraryErrorCode::exists,
      "A folder with that name already exists. If an earlier try to create this library failed, "
      "Vorlen kept its folder. Choose another name, or remove that folder and try again."};
}

LibraryError not_linked(const IoError& error) {
  if (error.kind == IoErrorKind::already_exists) return already_a_library();
  return unavailable(
      "This drive cannot hold a new library because it does not support file links. Choose a "
      "folder on another drive.",
      classify(error));
}

// The folder at `path`, provided that it is still the empty one that we made.
LibraryResult<GuardedFolder> guard_new_folder(const Path& path, files::FileId made,
                                              const Env& env) {
  // `guard_folder` resolves links, so a path that differs from the one asked for means that a link
  // took the folder's place. An identity that cannot be read counts as changed too.
  GuardedFolder folder = TRY(guard_folder(path, env));
  TRY(v1_refusal(folder, env));
  const auto entries = folder.dir.list();
  if (!entries || !entries->empty() || folder.path != path ||
      files::dir_identity(folder.dir).ok() != made) {
    return fail(folder_changed());
  }
  return folder;
}

// Requires that `name` is still the file we made and that SQLite has left nothing beside it, since
// a side file could hold content that the link would not carry along.
LibraryResult<void> expect_alone(const Dir& folder, std::string_view name, files::FileId id) {
  const IoResult<files::Metadata> entry = folder.stat(name);
  if (!entry || entry->id != id || has_sidecar(folder, name)) return fail(folder_changed());
  return {};
}

IoResult<WorkingFile> make_working_file(const Dir& folder) {
  const std::chrono::nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
  // Process 4242 at a count of 255 gives `.vorlen-creating-4242-ff.sqlite`. The prefix is the one
  // that `guard_folder` refuses in a path.
  std::string name = fmt::format("{}{}-{:x}.sqlite", creating_prefix, getpid(), now.count());
  const files::FileId id = TRY(TRY(folder.create_new(name)).metadata()).id;
  return WorkingFile{std::move(name), id};
}

LibraryResult<WorkingFile> build_working_file(const GuardedFolder& folder) {
  WorkingFile file = TRY(make_working_file(folder.dir).map_error(unavailable_because(not_created)));
  TRY(expect_alone(folder.dir, file.name, file.id));
  // SQLite opens the file by path and not through our folder handle, hence the same check before
  // and after.
  TRY(catalog::build_catalog(folder.path / file.name).map_error(unavailable_because(not_created)));
  TRY(expect_alone(folder.dir, file.name, file.id));
  return file;
}

// A hard link fails when the name is taken, where a rename would replace the file. The sync comes
// last so that it covers the new name.
LibraryResult<void> publish(const Dir& folder, const WorkingFile& file) {
  TRY(folder.link(file.name, folder, catalog_file_name).map_error(not_linked));
  TRY(expect_alone(folder, catalog_file_name, file.id));
  (void)folder.remove_file(file.name);  // A second name would do no harm.
  return folder.sync().map_error(unavailable_because(not_created));
}

LibraryResult<CatalogConnection> create_in(const GuardedFolder& parent, std::string_view name,
                                           const Env& env) {
  const files::FileId made =
      TRY(files::child_dir_identity(parent.dir, name).or_error(folder_changed()));
  // Syncs the parent, whose entry for the new folder would otherwise not be sure to survive a loss
  // of power.
  TRY(parent.dir.sync().map_error(unavailable_because(not_created)));
  const GuardedFolder folder = TRY(guard_new_folder(parent.path / name, made, env));

  const auto lease =
      TRY(catalog::CatalogLease::acquire_in(folder.dir, env.identity).map_error(lock_error));
  if (lease->folder() != folder.path) return fail(folder_changed());
  // Found here, an existing catalog is reported before any work is done; the link in `publish`
  // still refuses one that appears later.
  if (folder.dir.stat(catalog_file_name)) return fail(already_a_library());
  TRY(sidecars_safe(folder.dir, SideFiles::refused));

  const WorkingFile file = TRY(build_working_file(folder));
  // Building took time, so the check against the protected library is made again just before the
  // catalog gets its name.
  TRY(guard_open(folder, env));
  TRY(publish(folder.dir, file));
  return catalog::open_catalog_leased(lease).map_error(unavailable_because(not_created));
}

}  // namespace

LibraryResult<CatalogConnection> create_library(const Path& parent, const files::DisplayLabel& name,
                                                const Env& env) {
  const GuardedFolder guarded = TRY(guard_folder(parent, env));
  TRY(v1_refusal(guarded, env));
  // A failure up to here leaves no new folder, so only what follows is mapped by `kept_folder`.
  TRY(guarded.dir.make_dir(name.text()).map_error(folder_not_made));
  return create_in(guarded, name.text(), env).map_error(kept_folder);
}

LibraryError kept_folder(LibraryError error) {
  constexpr std::string_view hint =
      " Vorlen kept the folder it made for this library. To try again, choose another name, or "
      "remove that folder first.";
  // Errors with the code `exists` carry advice of their own. The test of the ending keeps the hint
  // from being added twice when an error passes through here again.
  if (error.code != LibraryErrorCode::exists && !error.message.ends_with(hint)) {
    error.message += hint;
  }
  return error;
}

}  // namespace vorlen::library
