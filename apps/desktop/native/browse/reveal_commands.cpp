/*
 * Shows a shoot's folder or a photo's original in the file manager, and copies a shoot's folder
 * path to the clipboard. A command reads what it needs from the catalog first and lets the writer
 * go before it waits on a drive or calls the desktop. Both reveals ask the drive with a time
 * limit, and a photo's file is also opened beneath its root to learn its path; copying makes no
 * such check.
 */
#include "base/log.h"
#include "base/unicode.h"
#include "catalog/browse/shoot_list.h"
#include "catalog/store/image_source.h"
#include "files/drive.h"
#include "files/locations.h"
#include "files/paths.h"
#include "native/browse/commands.h"
#include "native/browse/online_roots.h"
#include "native/browse/shoot_id.h"
#include "native/browse/wire.h"
#include "native/library/writer.h"
#include "native/platform/desktop.h"

namespace vorlen::browse {
namespace {

using library::CatalogState;
using library::Writer;

// The caller learns only one fixed code; the desktop's own message goes to the log under the
// action's name.
BoundaryResult<void> handed_over(std::string_view action, const IoResult<void>& outcome) {
  if (outcome) return {};
  log_line("{} failed: {}", action, outcome.error().message);
  return fail(ImportErrorCode::host_action_failed);
}

BoundaryResult<Path> folder_of(CatalogState& catalog, std::string_view shoot_uid) {
  // The writer lives only in this function, so a slow drive later on does not hold up others who
  // need the catalog.
  const auto writer = TRY(Writer::lock(catalog));
  auto folder = TRY(catalog::shoot_folder_path(*writer, shoot_uid));
  if (!folder) return fail(ImportErrorCode::shoot_folder_unavailable);
  return std::move(*folder);
}

// Tells three cases apart: a failed read is catalog_failed, no row is not_found, and a photo that
// was set aside is image_missing.
BoundaryResult<catalog::ImageSource> source_of(CatalogState& catalog, catalog::ImageId id) {
  const auto writer = TRY(Writer::lock(catalog));
  auto source = TRY(catalog::image_source(*writer, id).or_error(ImportErrorCode::catalog_failed));
  if (!source) return fail(ImportErrorCode::not_found);
  // Its file is missing to the user, whatever stands at its old place now.
  if (source->set_aside) return fail(ImportErrorCode::image_missing);
  return std::move(*source);
}

// Where the system says that the file is, once it has been opened beneath its root.
BoundaryResult<Path> verified_path(const files::Dir& root, std::string_view relative_path) {
  // The root is checked before the file, so that a drive that is away is told as offline and not
  // as a missing photo.
  const IoResult<Path> root_path = root.path();
  if (!root_path || !root_is_reachable(*root_path, files::read_mount_table())) {
    return fail(ImportErrorCode::image_offline);
  }
  // Only not_found counts as missing. Any other failure to open, a refused link among them, leaves
  // the path empty and ends as path_refused.
  const auto file = root.open_file(relative_path, files::Links::refuse);
  if (!file && file.error().kind == IoErrorKind::not_found) {
    return fail(ImportErrorCode::image_missing);
  }
  const std::optional<Path> path = file ? file->path().ok() : std::nullopt;
  // Compares what the opened file reports, not the text from the catalog: with a root of /photos,
  // a file that reports /other/a.jpg is refused.
  if (!path || !files::is_within(*path, *root_path)) return fail(ImportErrorCode::path_refused);
  return *path;
}

// The same through the photo's drive, by its whole path, which may not answer: the photo is then
// out of reach, as one whose drive is away.
BoundaryResult<Path> verified_path_within(const files::RootHandle& root,
                                          std::string relative_path) {
  // The drive is picked before the lambda takes relative_path, since the callee is evaluated ahead
  // of its arguments. The lambda owns its root and path, so it refers to no local here should it
  // outlast the wait.
  std::optional<BoundaryResult<Path>> found =
      files::drive_of(*root, relative_path)
          ->call(files::location_look_limit, [root, relative_path = std::move(relative_path)] {
            return verified_path(*root, relative_path);
          });
  if (!found) return fail(ImportErrorCode::image_offline);
  return std::move(*found);
}

BoundaryResult<void> shoots_reveal(App& app, CatalogState& catalog, const ShootIdRequest& request) {
  const Path folder = TRY(folder_of(catalog, request.shoot_id));
  // Empty means that the drive gave no answer in time, false that the folder is absent or is no
  // folder. Both end in the same error.
  const std::optional<bool> is_folder =
      files::drive_of(folder)->call(files::location_look_limit, [folder] {
        const auto found = files::stat_path(folder);
        return found && found->is_dir();
      });
  if (!is_folder.value_or(false)) return fail(ImportErrorCode::shoot_folder_unavailable);
  return handed_over("reveal", app.platform().desktop->reveal(folder));
}

BoundaryResult<void> shoots_copy_path(App& app, CatalogState& catalog,
                                      const ShootIdRequest& request) {
  const Path folder = TRY(folder_of(catalog, request.shoot_id));
  // The text is repaired for the clipboard, so for a name that needed it the copy is not the exact
  // path on disk.
  return handed_over("copy path",
                     app.platform().desktop->copy_text(unicode::repaired(folder.native())));
}

BoundaryResult<void> catalog_reveal_image(App& app, CatalogState& catalog,
                                          const std::string& image_id) {
  const std::optional<catalog::ImageId> id = positive_id(image_id);
  if (!id) return fail(ImportErrorCode::invalid_id);
  const catalog::ImageSource source = TRY(source_of(catalog, *id));
  // Whatever keeps the root from being had is told as offline, before any file is looked for.
  const files::RootHandle root =
      TRY(catalog.roots().get(source.root_id).or_error(ImportErrorCode::image_offline));
  const Path path = TRY(verified_path_within(root, source.relative_path));
  return handed_over("reveal", app.platform().desktop->reveal(path));
}

}  // namespace

void add_reveal_commands(bridge::CommandTable& table) {
  COMMAND(table, async, shoots_reveal, "request");
  COMMAND(table, async, shoots_copy_path, "request");
  table.document(
      "shoots_copy_path",
      "Puts the shoot's folder path on the clipboard; the path never comes back to the interface.");
  COMMAND(table, async, catalog_reveal_image, "imageId");
  table.document(
      "catalog_reveal_image",
      "Shows one photo's original file in the file manager; the path stays on this side.");
}

}  // namespace vorlen::browse
