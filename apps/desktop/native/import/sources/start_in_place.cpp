#include "native/import/sources/start_in_place.h"

#include "base/log.h"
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

BoundaryResult<PreparedStart> start_in_root(CatalogState& catalog, import::ImportEnv& env,
                                            const import::ImportRequest& request,
                                            std::string_view label) {
  // The root's drive may have been away since the library was opened.
  (void)ipc::refresh_root(catalog, request.root_id);
  const import::RootHandle root = env.root_handle(request.root_id);
  return PreparedStart{TRY(in_catalog(
      env, [&](Connection& db) { return prepare_and_register(db, root, request, label); }))};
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
  const std::vector<catalog::Root> roots = TRY(in_catalog(*host.env, catalog::list_roots));
  if (const auto place = TRY(at_boundary(import::place_by(roots, source.path)))) {
    return start_in_root(catalog, *host.env, {place->root_id, place->folder, grouping}, label);
  }

  return start_in_new_root(
      app, host, {source.path, source.dir, catalog::RootKind::import, source.display_name},
      [&](Connection& db, import::RootHandle root, std::int64_t root_id) {
        return prepare_and_register(db, std::move(root), {root_id, "", grouping}, label);
      });
}

BoundaryResult<PreparedStart> start_in_new_root(App& app, const JobHost& host, const NewRoot& root,
                                                const Registration& register_in) {
  PreparedImport prepared = TRY(in_catalog(*host.env, [&](Connection& db) {
    return add_root_and_register(app.state<CatalogState>(), db, root, register_in);
  }));
  Undo undo = undo_new_root(app, host, prepared.root_id, *prepared.job);
  return PreparedStart{std::move(prepared), std::move(undo)};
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
