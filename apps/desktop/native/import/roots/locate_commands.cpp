#include "native/import/roots/locate_commands.h"

#include <fmt/core.h>

#include "catalog/roots/relink.h"
#include "native/import/roots/refresh_root.h"
#include "native/library/catalog_revision.h"
#include "native/platform/dialogs.h"

namespace vorlen::ipc {
namespace {

using catalog::RootError;
using library::CatalogState;
using Writer = CatalogState::Connection;

struct LocateResultDto {
  std::string label;
  json::Decimal images;
};
JSON_RECORD(LocateResultDto, label, images);

// Nothing when the user cancelled the picker.
using Located = std::optional<LocateResultDto>;

struct LocateFolderErrorDto : IpcErrorDto {
  std::optional<std::string> name;  // Of the folder that was picked, if it came to that.
  // Of `root_elsewhere`: the folder of the library that the picked one already is.
  std::optional<json::Decimal> existing_root_id;

  LocateFolderErrorDto(IpcErrorDto error = {}, std::optional<std::string> picked = std::nullopt)
      : IpcErrorDto(std::move(error)), name(std::move(picked)) {
    if (root_id) existing_root_id = json::Decimal(*root_id);
  }
};
JSON_RECORD(LocateFolderErrorDto, code, message, name, existing_root_id);

std::optional<std::string> last_name(const Path& path) {
  const Path name = (path / "").parent_path().filename();
  return name.empty() ? std::nullopt : std::optional(name.native());
}

// `what` is "folder" or "file".
IpcResult<std::optional<Path>> from_picker(platform::Picked picked, std::string_view what) {
  if (picked) return std::move(*picked);
  if (picked.error() == platform::PickError::not_local) {
    return fail(
        RootError(catalog::RootErrorCode::invalid_root_path, "the choice has no local path"));
  }
  return fail(IpcErrorDto(IpcErrorCode::internal_error,
                          fmt::format("Vorlen couldn't open the {} picker. Try again.", what),
                          classify(picked.error())));
}

// Stored relative paths rely on whether the root's path ends in a separator.
IpcResult<catalog::RelinkSnapshot> snapshot(Writer& db, std::int64_t id, const Path& folder) {
  const std::string old_path = TRY(catalog::get_root(db, id)).path;
  const bool keep_separator = old_path.ends_with('/') || old_path.ends_with('\\');
  return TRY(catalog::snapshot_relink(db, id, (keep_separator ? folder / "" : folder).native()));
}

// The picked folder is read through its drive, as long as it keeps answering, with nothing of the
// catalog held. The parts that read the new folder's photos, and the last look at the folder's
// identity, run between two holds of the catalog, which read and write rows alone, so that
// decisions go on while a slow drive answers; one that does not answer leaves the root as it was.
IpcResult<LocateResultDto> relink_root(CatalogState& state, std::int64_t id, const Path& picked) {
  std::optional<IoResult<Path>> resolved =
      catalog::read_chosen_folder(picked, [picked] { return files::canonical(picked); });
  if (!resolved) return fail(not_answering(picked));
  const Path folder = TRY(std::move(*resolved).map_error(RootError::unreachable_target));
  catalog::RelinkSnapshot before = TRY(state.with_writer(
      IpcErrorDto::no_catalog(), [&](Writer& db) { return snapshot(db, id, folder); }));
  const catalog::RootAnswers answers =
      catalog::answers_as_now(before.other_roots, answering_roots(state));
  std::optional<catalog::RootResult<catalog::PreparedRelink>> probed =
      catalog::read_chosen_folder(folder, [before = std::move(before), answers]() mutable {
        return catalog::probe_verified_relink(std::move(before), answers);
      });
  if (!probed) return fail(not_answering(folder));
  const auto prepared = std::make_shared<const catalog::PreparedRelink>(TRY(std::move(*probed)));
  files::Dir handle = TRY(prepared->verified_dir());
  // The folder that was verified is still the one at its path, as its drive tells just before the
  // catalog is held: a share that stops answering after the probe records nothing.
  std::optional<catalog::RootResult<void>> still = catalog::read_chosen_folder(
      folder, [prepared] { return catalog::is_still_verified(*prepared); });
  if (!still) return fail(not_answering(folder));
  TRY(std::move(*still));

  return state.with_writer(
      IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<LocateResultDto> {
        const catalog::Relinked relinked = TRY(catalog::apply_relink(db, *prepared));
        state.roots().install_root_id(id, std::move(handle));
        return LocateResultDto{last_name(relinked.path).value_or("Folder"), relinked.images};
      });
}

Result<Located, LocateFolderErrorDto> catalog_locate_folder(App& app, CatalogState& state,
                                                            const std::string& root) {
  const std::int64_t id = TRY(root_id(root));
  const std::optional<Path> picked =
      TRY(from_picker(app.platform().dialogs->pick_folder(std::nullopt), "folder"));
  if (!picked) return Located();

  IpcResult<LocateResultDto> located = relink_root(state, id, *picked);
  if (!located) return fail(LocateFolderErrorDto(located.error(), last_name(*picked)));
  library::publish_catalog_changed(app);
  return Located(std::move(*located));
}

IpcResult<Located> catalog_locate_original(App& app, CatalogState& state,
                                           const std::string& image) {
  const std::int64_t id = TRY(parse_id(image));
  const std::optional<Path> picked = TRY(from_picker(app.platform().dialogs->pick_file(), "file"));
  if (!picked) return Located();

  catalog::OriginalSnapshot before = TRY(state.with_writer(
      IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::OriginalSnapshot> {
        return TRY(catalog::snapshot_original(db, id));
      }));
  // Read through the picked file's drive while it keeps answering; resolving the roots to find the
  // one that holds it may wait on theirs too, with nothing of the catalog held.
  std::optional<catalog::RootResult<catalog::PreparedOriginal>> probed =
      catalog::read_chosen_folder(*picked, [before = std::move(before), file = *picked]() mutable {
        return catalog::probe_original(std::move(before), file);
      });
  if (!probed) return fail(not_answering(*picked));
  const auto prepared = std::make_shared<const catalog::PreparedOriginal>(TRY(std::move(*probed)));
  // The root's folder is looked at again on its drive before the catalog is held.
  std::optional<catalog::RootResult<void>> still = catalog::look_at_root(
      prepared->root, [prepared] { return catalog::is_still_verified(*prepared); });
  if (!still) return fail(not_answering(Path(prepared->root.path)));
  TRY(std::move(*still));
  TRY(state.with_writer(IpcErrorDto::no_catalog(), [&](Writer& db) -> IpcResult<catalog::Root> {
    return TRY(catalog::apply_original(db, *prepared));
  }));
  library::publish_catalog_changed(app);
  return Located({last_name(*picked).value_or("Original"), 1});
}

}  // namespace

void add_locate_commands(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, async, catalog_locate_folder, "rootId");
  LIBRARY_COMMAND(table, async, catalog_locate_original, "imageId");
}

}  // namespace vorlen::ipc
