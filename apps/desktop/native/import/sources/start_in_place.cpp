/*
 * Registers an import whose photos stay where they are, in two stages. First the drives are asked,
 * with no catalog held: which root holds the folder, whether it is there and what its identity is.
 * Then one callback under the catalog checks that the roots are still those looked at and
 * registers the job, adding a root first if none held the folder. The first stage hands its
 * findings on through captured locals, so the stages cannot be swapped. A start that added a root
 * also carries an undo.
 */
#include "native/import/sources/start_in_place.h"

#include "base/log.h"
#include "catalog/roots/roots.h"
#include "files/locations.h"
#include "import/jobs/register.h"
#include "native/import/roots/refresh_root.h"
#include "native/import/sources/source_state.h"

namespace vorlen::import_ipc {
namespace {

using import::ImportResult;
using import::PreparedImport;
using library::CatalogState;
using sqlite::Connection;

ImportResult<PreparedImport> prepare_and_register(Connection& db, import::RootHandle root,
                                                  const import::ImportRequest& request,
                                                  import::JobSourceIdentity identity,
                                                  std::string_view label) {
  return import::register_job(db, TRY(import::prepare_looked_at(db, std::move(root), request)),
                              std::move(identity), label, bridge::app_version);
}

// What a folder that no root holds by its path is, read through its drive before the catalog is
// held: it may still be one of them, or hold one or lie in one, reached by another path, which is
// refused. Nothing where the folder could not be read, as for one that is not there.
BoundaryResult<std::optional<files::SourceIdentity>> identity_of_new_root(
    const NewRoot& root, const std::vector<catalog::Root>& roots,
    const catalog::RootAnswers& answers) {
  struct Read {
    catalog::RootResult<void> apart;
    std::optional<files::SourceIdentity> own;
  };
  // A handle of its own, as the callable below borrows nothing from this function: path, roots,
  // answers and folder all go into it by value.
  IoResult<files::Dir> held = root.dir.duplicate();
  std::optional<Read> read = catalog::read_chosen_folder(
      root.path, [path = root.path, roots, answers = catalog::answers_as_now(roots, answers),
                  folder = std::move(held)] {
        catalog::RootResult<void> apart = catalog::check_root_identity(path, roots, answers);
        std::optional<files::SourceIdentity> own;
        // Read only for a folder that passed the check. A failed read gives an empty identity
        // instead of an error here, and `add_root_and_register` then refuses with
        // root_unavailable.
        if (apart && folder) own = files::SourceIdentity::of_dir(*folder).ok();
        return Read{std::move(apart), std::move(own)};
      });
  if (!read) return fail(BoundaryError::not_answering(root.path));
  if (!read->apart) return fail(root_error(read->apart.error()));
  return std::move(read->own);
}

ImportResult<PreparedImport> add_root_and_register(
    CatalogState& catalog, Connection& db, const NewRoot& root,
    const std::optional<files::SourceIdentity>& identity, const Registration& register_in) {
  if (!identity) return fail(import::ImportError::root_unavailable());
  const auto duplicate = [&] {
    return root.dir.duplicate().or_error(import::ImportError::root_unavailable());
  };
  // Both handles are made before the transaction begins, so a failure to duplicate leaves nothing
  // to roll back. One goes to the job, the other to the library's table of roots.
  files::Dir for_library = TRY(duplicate());
  const auto for_job = std::make_shared<const files::Dir>(TRY(duplicate()));

  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const auto root_id = catalog::add_root_in(db, root.path, root.kind, root.label.text(), identity);
  if (!root_id) {
    const BoundaryError refusal = root_error(root_id.error());
    return fail(import::ImportError(name_of(refusal.code), refusal.message));
  }
  PreparedImport prepared = TRY(register_in(db, for_job, *root_id, *identity));
  TRY(transaction.commit());
  // Only after the commit, so that the table is not given an id for a root whose row was not kept.
  catalog.roots().install_root_id(*root_id, std::move(for_library));
  return prepared;
}

// Roots are told apart by their folders' identity, so finding the place looks at every root's
// drive. The drive of the root that holds the folder may also have been away since the library
// was opened.
// A root whose drive does not answer is judged by its path, so that it holds up no start.
BoundaryResult<std::optional<RootFolder>> look_before(App& app,
                                                      const std::vector<catalog::Root>& roots,
                                                      const Path& path, const LookInRoot& look,
                                                      const catalog::RootAnswers& answers) {
  import::SourceResult<std::optional<import::Place>> placed =
      import::place_by(roots, path, answers);
  if (!placed && placed.error() == import::SourceError::folder_not_answering) {
    return fail(BoundaryError::not_answering(path));
  }
  const auto place = TRY(at_boundary(std::move(placed)));
  if (!place) return std::optional<RootFolder>();
  // A look that gives up on the drive leaves the folder to be looked at once it answers.
  const ipc::IpcResult<catalog::Root> refreshed = ipc::refresh_root(app, place->root_id);
  // Any other error of the refresh is passed over here: whether the start goes on then depends on
  // the table having a handle for the root.
  if (!refreshed && refreshed.error().code == ipc::IpcErrorCode::drive_not_answering) {
    return fail(ImportErrorCode::root_unavailable);
  }
  RootFolder folder{*place,
                    app.state<CatalogState>().roots().get(place->root_id).value_or(nullptr)};
  if (!folder.root) return fail(ImportErrorCode::root_unavailable);
  TRY(look(folder));
  return std::optional(std::move(folder));
}

// Under the catalog: what was looked at still holds while no root has changed, nor the folder of
// the one that holds the place, which is asked of the table alone: nothing is opened again there.
bool is_as_looked_at(CatalogState& catalog, const std::vector<catalog::Root>& now,
                     const std::vector<catalog::Root>& looked_at,
                     const std::optional<RootFolder>& folder) {
  if (now != looked_at) return false;
  // A new root has no handle to compare. For a known one an equal list is not enough, as its
  // handle may have been replaced while its row stayed the same.
  return !folder || catalog.roots().holds(folder->place.root_id, folder->root);
}

}  // namespace

BoundaryResult<PreparedStart> prepare_source_start(App& app, const JobHost& host,
                                                   const import::SourceEntry& source,
                                                   const import::ShootGrouping& grouping,
                                                   std::string_view label) {
  // What the job records of the folder in its root, read while the folder is looked at.
  std::optional<import::JobSourceIdentity> in_folder;
  // Fills `in_folder`, which `in_root` dereferences unchecked: `start_placed` calls `in_root` only
  // for a folder whose look succeeded. For a new root neither is called.
  const LookInRoot look = [&](const RootFolder& folder) -> BoundaryResult<void> {
    TRY(look_at_folder(folder));
    in_folder = TRY(at_boundary(import::source_identity(folder.root, folder.place.folder)));
    return {};
  };
  const InRoot in_root = [&](Connection& db,
                             const RootFolder& folder) -> BoundaryResult<PreparedImport> {
    const import::Place& place = folder.place;
    return at_boundary(prepare_and_register(
        db, folder.root, {place.root_id, place.folder, grouping}, *in_folder, label));
  };
  return start_placed(app, host,
                      {source.path, source.dir, catalog::RootKind::import, source.display_name},
                      look, in_root,
                      [&](Connection& db, import::RootHandle root, std::int64_t root_id,
                          const files::SourceIdentity& identity) {
                        // The folder is the root itself, so its path below the root is empty and
                        // one identity serves for both. Had D:/Photos been a root already,
                        // importing D:/Photos/2024 would go through `in_root` with the folder
                        // 2024.
                        return prepare_and_register(db, std::move(root), {root_id, "", grouping},
                                                    {identity, identity}, label);
                      });
}

BoundaryResult<void> look_at_folder(const RootFolder& folder) {
  const std::string& below = folder.place.folder;
  if (below.empty()) return {};
  // The callable shares ownership of the root's handle, so the handle lasts as long as the
  // callable does, even past the limit. No answer in time becomes root_unavailable, while a folder
  // that cannot be opened becomes import_target_not_found.
  const std::optional<bool> found =
      files::drive_of(*folder.root)->call(files::location_look_limit, [root = folder.root, below] {
        return root->open_dir(below, files::Links::beneath).has_value();
      });
  if (!found) return fail(ImportErrorCode::root_unavailable);
  if (!*found) return fail(ImportErrorCode::import_target_not_found);
  return {};
}

BoundaryResult<PreparedStart> start_placed(App& app, const JobHost& host, const NewRoot& root,
                                           const LookInRoot& look, const InRoot& in_root,
                                           const Registration& register_in) {
  auto& catalog = app.state<CatalogState>();
  const std::vector<catalog::Root> roots = TRY(in_catalog(*host.env, catalog::list_roots));
  const catalog::RootAnswers answers = ipc::answering_roots(catalog);
  const std::optional<RootFolder> folder = TRY(look_before(app, roots, root.path, look, answers));
  // Stays empty in two cases: a root already holds the folder, or the folder could not be read.
  // The second is refused once the catalog is held.
  std::optional<files::SourceIdentity> identity;
  if (!folder) identity = TRY(identity_of_new_root(root, roots, answers));

  // Carries a refusal out of the callback, whose own error type is `ImportError`: an empty result
  // with this set stands for the refusal.
  std::optional<BoundaryError> refusal;
  bool is_new_root = false;
  const auto placed = [&](Connection& db) -> ImportResult<std::optional<PreparedImport>> {
    // Listed again on the connection that registers, since a root may have come or gone while the
    // drives were asked.
    if (!is_as_looked_at(catalog, TRY(catalog::list_roots(db)), roots, folder)) {
      refusal = ImportErrorCode::root_unavailable;
      return std::optional<PreparedImport>();
    }
    if (folder) {
      BoundaryResult<PreparedImport> prepared = in_root(db, *folder);
      if (!prepared) refusal = prepared.error();
      return prepared ? std::optional(std::move(*prepared)) : std::nullopt;
    }
    is_new_root = true;
    return std::optional(TRY(add_root_and_register(catalog, db, root, identity, register_in)));
  };
  std::optional<PreparedImport> prepared = TRY(in_catalog(*host.env, placed));
  if (!prepared) return fail(refusal.value_or(ImportErrorCode::internal_error));
  // A root that was there before must outlast a job that never runs, so no undo goes with it.
  if (!is_new_root) return PreparedStart{std::move(*prepared)};
  // Built before `prepared` is moved from, as it needs the ids in it.
  Undo undo = undo_new_root(app, host, prepared->root_id, *prepared->job);
  return PreparedStart{std::move(*prepared), std::move(undo)};
}

// Codes without a case of their own become import_catalog_failed. The two refusals that concern
// another root carry its id as text, 12 as "12", where the catalog gave one.
BoundaryError root_error(const catalog::RootError& error) {
  using enum catalog::RootErrorCode;
  log_line("root create failed: {}", error.message);
  switch (error.code) {
    case invalid_root_path: return ImportErrorCode::source_not_a_folder;
    case root_overlap: {
      BoundaryError holds(ImportErrorCode::source_contains_roots);
      if (error.root_id) holds.root_id = std::to_string(*error.root_id);
      return holds;
    }
    case root_elsewhere: {
      BoundaryError elsewhere(ImportErrorCode::source_in_library_elsewhere);
      if (error.root_id) elsewhere.root_id = std::to_string(*error.root_id);
      return elsewhere;
    }
    case trial_restricted: return ImportErrorCode::trial_restricted;
    case vrn_257_required:
    case upgrade_state_blocked: return ImportErrorCode::upgrade_state_blocked;
    case upgrade_journal_unavailable: return ImportErrorCode::upgrade_journal_unavailable;
    default: return ImportErrorCode::import_catalog_failed;
  }
}

Undo undo_new_root(App& app, const JobHost& host, std::int64_t root_id,
                   import::record::JobId job_id) {
  // Holds `app` by reference, so the app must outlive the undo; the rest is copied.
  return [&app, env = host.env, root_id, job_id] {
    bool is_gone = false;
    env->with_catalog([&](Connection& db) {
      const auto removed =
          catalog::remove_root(db, root_id, [&] { return import::record::delete_job(db, job_id); });
      // A root that is already gone counts as removed. If the catalog work does not run at all,
      // the answer stays false.
      is_gone = removed || removed.error().code == catalog::RootErrorCode::root_not_found;
      if (is_gone) app.state<CatalogState>().roots().remove_root_id(root_id);
    });
    return is_gone;
  };
}

}  // namespace vorlen::import_ipc
