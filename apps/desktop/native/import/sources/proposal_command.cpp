#include "native/import/sources/proposal_command.h"

#include "import/shoots/proposals.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/sources/source_state.h"
#include "native/library/ipc_error.h"

namespace vorlen::import_ipc {
namespace {

using sqlite::Connection;

// A folder of the library by `root_id` and `subfolder`, or a source that the interface holds by
// `token`: the import sheet asks before the source has a root of its own.
struct ProposeShootsRequest {
  std::optional<std::string> root_id;
  std::optional<std::string> token;
  std::optional<std::string> subfolder;
  bool per_subfolder = false;
  bool with_dates = false;
};
JSON_RECORD(ProposeShootsRequest, root_id, token, subfolder, per_subfolder, with_dates);

struct ProposedShootDto {
  std::string key;
  std::optional<std::string> name;
  std::optional<json::Decimal> photo_count;
};
JSON_RECORD(ProposedShootDto, key, name, photo_count);

struct ProposeShootsResult {
  std::vector<ProposedShootDto> shoots;
};
JSON_RECORD(ProposeShootsResult, shoots);

using Proposals = std::vector<import::ProposedShoot>;

// A drive that does not answer ties up one thread, however often it is asked.
BoundaryResult<import::ProposalListing> list_subfolders(App& app, import::ImportEnv& env,
                                                        std::int64_t root_id,
                                                        std::string_view subfolder) {
  const auto probe = app.state<library::CatalogState>().volume_probes().claim_root(root_id);
  const import::RootHandle root = env.root_handle(root_id).value_or(nullptr);
  if (!probe || !root) return fail(ImportErrorCode::root_unavailable);
  return at_boundary(import::list_for_proposal(*root, subfolder));
}

BoundaryResult<Proposals> propose_in_root(App& app, const ProposeShootsRequest& request) {
  const std::int64_t root_id =
      TRY(ipc::root_id(*request.root_id).or_error(BoundaryError(ImportErrorCode::invalid_root_id)));
  const std::string subfolder = request.subfolder.value_or("");
  ShellEnv env(app);
  if (!request.per_subfolder) {
    return Proposals{TRY(in_catalog(env, [&](Connection& db) {
      return import::propose_for_folder(db, root_id, subfolder, request.with_dates);
    }))};
  }
  // Asked first, so that a folder outside the catalog is refused before the disk is touched.
  TRY(in_catalog(env, [&](Connection& db) {
    return import::propose_for_folder(db, root_id, subfolder, false);
  }));
  const import::ProposalListing listing = TRY(list_subfolders(app, env, root_id, subfolder));
  return in_catalog(env, [&](Connection& db) {
    return import::propose_per_subfolder_listed(db, root_id, listing, request.with_dates);
  });
}

// A source inside the library is proposed for as its folder there, so that the counts of what it
// already holds show; any other becomes a root of its own, labelled with the source's name.
BoundaryResult<Proposals> propose_for_source(App& app, SourceState& sources,
                                             const ProposeShootsRequest& request) {
  const import::SharedSource source = TRY(sources.verified(*request.token));
  const std::optional<import::Place>& place = source->place;
  const std::string& label = source->display_name.text();
  if (!request.per_subfolder && !place) return Proposals{import::propose_for_new_root(label)};

  ShellEnv env(app);
  if (!request.per_subfolder) {
    return Proposals{TRY(in_catalog(env, [&](Connection& db) {
      return import::propose_for_folder(db, place->root_id, place->folder, request.with_dates);
    }))};
  }
  // The walk behind the sheet's counts, so that the list and its heading cannot disagree.
  const std::shared_ptr<const import::SourcePlan> plan = sources.last_plan(*request.token, source);
  if (plan->cancelled) return fail(source_refusal(import::SourceError::source_token_invalid));
  import::ProposalListing listing = TRY(at_boundary(import::listing_of(*plan)));
  if (!place) return import::propose_per_subfolder_of_new_root(label, listing);
  listing.folder = place->folder;
  return in_catalog(env, [&](Connection& db) {
    return import::propose_per_subfolder_listed(db, place->root_id, listing, request.with_dates);
  });
}

BoundaryResult<ProposeShootsResult> import_propose_shoots(App& app, SourceState& sources,
                                                          const ProposeShootsRequest& request) {
  const bool by_token = request.token.has_value();
  if (by_token == request.root_id.has_value() || (by_token && request.subfolder)) {
    return fail(ImportErrorCode::invalid_import_request);
  }
  const Proposals shoots = by_token ? TRY(propose_for_source(app, sources, request))
                                    : TRY(propose_in_root(app, request));
  ProposeShootsResult result;
  for (const auto& [key, name, photo_count] : shoots)
    result.shoots.push_back({key, name, photo_count});
  return result;
}

}  // namespace

void add_proposal_command(bridge::CommandTable& table) {
  COMMAND(table, async, import_propose_shoots, "request");
  table.document("import_propose_shoots",
                 "The shoots that an import would make: one for the folder, or one for each folder "
                 "directly inside it. Never random or made up.");
}

}  // namespace vorlen::import_ipc
