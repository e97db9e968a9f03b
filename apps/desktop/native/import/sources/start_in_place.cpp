#include "native/import/sources/start_in_place.h"

#include "base/log.h"
#include "catalog/roots/roots.h"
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
                                                  std::string_view label) {
  return import::register_job(db, TRY(import::prepare_in(db, std::move(root), request)), label,
                              bridge::app_version);
}

ImportResult<PreparedImport> add_root_and_register(CatalogState& catalog, Connection& db,
                                                   const NewRoot& root,
                                                   const Registration& register_in) {
  const auto duplicate = [&] {
    return root.dir.duplicate().or_error(import::ImportError::root_unavailable());
  };
  files::Dir for_library = TRY(duplicate());
  const auto for_job = std::make_shared<const files::Dir>(TRY(duplicate()));

  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const auto root_id = catalog::add_root_in(db, root.path, root.kind, root.label.text());
  if (!root_id) {
    const BoundaryError refusal = root_error(root_id.error());
    return fail(import::ImportError(name_of(refusal.code), refusal.message));
  }
  PreparedImport prepared = TRY(register_in(db, for_job, *root_id));
  TRY(transaction.commit());
  catalog.roots().install_root_id(*root_id, std::move(for_library));
  return prepared;
}

}  // namespace

BoundaryResult<PreparedStart> prepare_source_start(App& app, const JobHost& host,
                                                   const import::SourceEntry& source,
                                                   const import::ShootGrouping& grouping,
                                                   std::string_view label) {
  auto& catalog = app.state<CatalogState>();
  const InRoot in_root = [&](Connection& db,
                             const import::Place& place) -> BoundaryResult<PreparedImport> {
    const import::RootHandle root = catalog.roots().get(place.root_id).value_or(nullptr);
    if (!root) return fail(ImportErrorCode::root_unavailable);
    return at_boundary(
        prepare_and_register(db, root, {place.root_id, place.folder, grouping}, label));
  };
  return start_placed(
      app, host, {source.path, source.dir, catalog::RootKind::import, source.display_name}, in_root,
      [&](Connection& db, import::RootHandle root, std::int64_t root_id) {
        return prepare_and_register(db, std::move(root), {root_id, "", grouping}, label);
      });
}

BoundaryResult<PreparedStart> start_placed(App& app, const JobHost& host, const NewRoot& root,
                                           const InRoot& in_root, const Registration& register_in) {
  auto& catalog = app.state<CatalogState>();
  // The drive of a root that holds the folder may have been away since the library was opened.
  // It is looked at before the catalog is held, since it may take its time to answer.
  // So is whether the folder is one of the roots, or holds one, reached by another path.
  const std::vector<catalog::Root> roots = TRY(in_catalog(*host.env, catalog::list_roots));
  if (const auto place = TRY(at_boundary(import::place_by(roots, root.path)))) {
    (void)ipc::refresh_root(catalog, place->root_id);
  } else if (const auto apart = catalog::check_root_identity(root.path, roots); !apart) {
    return fail(root_error(apart.error()));
  }

  std::optional<BoundaryError> refusal;
  bool is_new_root = false;
  const auto placed = [&](Connection& db) -> ImportResult<std::optional<PreparedImport>> {
    const auto place = import::place_by(TRY(catalog::list_roots(db)), root.path);
    if (!place) {
      refusal = source_refusal(place.error());
      return std::optional<PreparedImport>();
    }
    if (*place) {
      BoundaryResult<PreparedImport> prepared = in_root(db, **place);
      if (!prepared) refusal = prepared.error();
      return prepared ? std::optional(std::move(*prepared)) : std::nullopt;
    }
    is_new_root = true;
    return std::optional(TRY(add_root_and_register(catalog, db, root, register_in)));
  };
  std::optional<PreparedImport> prepared = TRY(in_catalog(*host.env, placed));
  if (!prepared) return fail(refusal.value_or(ImportErrorCode::internal_error));
  if (!is_new_root) return PreparedStart{std::move(*prepared)};
  Undo undo = undo_new_root(app, host, prepared->root_id, *prepared->job);
  return PreparedStart{std::move(*prepared), std::move(undo)};
}

BoundaryError root_error(const catalog::RootError& error) {
  using enum catalog::RootErrorCode;
  log_line("root create failed: {}", error.message);
  switch (error.code) {
    case invalid_root_path: return ImportErrorCode::source_not_a_folder;
    case root_overlap: return ImportErrorCode::source_contains_roots;
    case trial_restricted: return ImportErrorCode::trial_restricted;
    case vrn_257_required:
    case upgrade_state_blocked: return ImportErrorCode::upgrade_state_blocked;
    case upgrade_journal_unavailable: return ImportErrorCode::upgrade_journal_unavailable;
    default: return ImportErrorCode::import_catalog_failed;
  }
}

Undo undo_new_root(App& app, const JobHost& host, std::int64_t root_id,
                   import::record::JobId job_id) {
  return [&app, env = host.env, root_id, job_id] {
    bool is_gone = false;
    env->with_catalog([&](Connection& db) {
      const auto removed =
          catalog::remove_root(db, root_id, [&] { return import::record::delete_job(db, job_id); });
      is_gone = removed || removed.error().code == catalog::RootErrorCode::root_not_found;
      if (is_gone) app.state<CatalogState>().roots().remove_root_id(root_id);
    });
    return is_gone;
  };
}

}  // namespace vorlen::import_ipc
