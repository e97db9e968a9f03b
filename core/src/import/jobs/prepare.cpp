/*
 * Turns an import request, or the stored record of a job, into a PreparedImport that can be run. A
 * request passes three stages: validate looks at the request alone, look_up asks the catalogue for
 * the root and the shoots, and attach_root checks the folder on disk and hands over the open root.
 * The entry points differ in where the connection and the root come from and in whether the
 * subfolder is opened. A resume rebuilds the grouping from the stored plan and then goes through
 * the same stages.
 */
#include "import/jobs/prepare.h"

#include "base/overloaded.h"
#include "import/relative_path.h"
#include "upgrade/trial.h"

namespace vorlen::import {
namespace {

// Needs the subfolder already parsed. An empty folder, or the subfolder itself, gives no folder in
// view and is no error.
ImportResult<std::optional<std::string>> parse_in_view(std::string_view text,
                                                       std::string_view subfolder) {
  std::optional<std::string> folder = parse_relative(text);
  if (!folder) {
    return fail(ImportError::invalid_request("in_view_folder is not a plain relative folder"));
  }
  if (folder->empty() || folder == subfolder) return std::optional<std::string>();
  if (!path_below(subfolder, *folder)) {
    return fail(ImportError::invalid_request("in_view_folder must be inside the folder to import"));
  }
  return folder;
}

ImportResult<ShootPlan> plan_of(const ShootGrouping& grouping) {
  // Comes before the loops, so an oversized request is refused whatever its keys hold.
  if (grouping.choices.size() > max_shoot_keys) return fail(ImportError::too_many_subfolders());
  ShootPlan plan{grouping.rule, {}};
  for (const auto& [key, choice] : grouping.choices) {
    const bool is_key = key == chosen_folder_key || files::is_component(key);
    // The emplace both stores the choice and detects a key used twice.
    if (!is_key || !plan.shoots.emplace(key, choice).second) {
      return fail(ImportError::invalid_request(
          "shoot keys must be unique folder names or the chosen folder"));
    }
  }
  // A loop of its own, so that a bad key anywhere is reported before a bad shoot name.
  for (const PlanChoice& choice : grouping.choices) {
    if (const auto* shoot = std::get_if<NewShoot>(&choice.shoot)) {
      TRY(catalog::validate_shoot_details(details_of(*shoot)));
    }
  }
  return plan;
}

// All that can be said of a request without the catalog or the disk.
ImportResult<PreparedImport> validate(const ImportRequest& request) {
  PreparedImport prepared;
  prepared.root_id = request.root_id;
  prepared.subfolder = TRY(parse_subfolder(request.subfolder));
  prepared.in_view = TRY(parse_in_view(request.in_view_folder, prepared.subfolder));
  prepared.plan = TRY(plan_of(request.grouping));
  return prepared;
}

// Answers the root's path.
ImportResult<std::string> look_up(sqlite::Connection& db, const PreparedImport& prepared) {
  // Comes first, so a library that may not import learns nothing about its roots or shoots.
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));
  auto path =
      TRY(db.optional<std::string>("SELECT path FROM roots WHERE id = ?1", prepared.root_id));
  if (!path) return fail(ImportError::root_not_found());

  for (const auto& [key, choice] : prepared.plan.shoots) {
    // Only existing shoots need a look; the other choices name nothing that is already in the
    // catalogue.
    const auto* shoot = std::get_if<ExistingShoot>(&choice);
    if (shoot != nullptr && !TRY(db.one<bool>("SELECT EXISTS(SELECT 1 FROM shoots WHERE uid = ?1)",
                                              shoot->shoot_uid))) {
      return fail(ImportError::shoot_not_found());
    }
  }
  return std::move(*path);
}

ImportResult<PreparedImport> attach_root(PreparedImport prepared,
                                         files::SourceResult<RootHandle> opened) {
  if (!opened) {
    const files::SourceGuardError& why = opened.error();
    // The plain kind would only repeat the message, so a diagnostic is passed on for the other
    // kinds alone.
    const bool says_more = why.kind != files::SourceGuardError::Kind::root_unavailable;
    return fail(ImportError::root_unavailable(says_more ? why.diagnostic() : ""));
  }
  RootHandle root = std::move(*opened);
  // A handle can be null even when opening reported no error.
  if (!root) return fail(ImportError::root_unavailable());
  // Opened only to see that it is a folder reached without leaving the root, and closed again at
  // once; execute opens it anew. An empty subfolder is the root itself and needs no such look.
  if (!prepared.subfolder.empty() && !root->open_dir(prepared.subfolder, files::Links::beneath)) {
    return fail(ImportError::target_not_found());
  }
  prepared.root = std::move(root);
  return prepared;
}

// A day boundary is useless without the capture dates, so that rule needs the scan; the other two
// rules carry over as they are and ignore it.
ImportResult<KeyRule> rule_to_resume(const record::PlanGrouping& grouping,
                                     std::shared_ptr<const CaptureScan> scan) {
  const auto by_day = [&](record::PerDay per_day) -> ImportResult<KeyRule> {
    if (!scan) {
      return fail(
          ImportError::invalid_request("the capture dates are needed to resume a by day import"));
    }
    std::optional<DayGrouping> days = DayGrouping::create(std::move(scan), per_day.boundary_hour);
    if (!days) return fail(ImportError::invalid_request("the day boundary is not valid"));
    return std::move(*days);
  };
  return std::visit(Overloaded{by_day, [](auto rule) -> ImportResult<KeyRule> { return rule; }},
                    grouping);
}

// With choices a and b, both new, and a shoot already created for a, the result is b as new and a
// as existing with its uid. The old choice for a is erased first, because plan_of refuses a key
// that comes twice. Created shoots whose key had no choice are added as well.
std::vector<PlanChoice> choices_to_resume(const record::JobPlan& plan) {
  std::vector<PlanChoice> choices = plan.choices;
  std::erase_if(choices,
                [&](const PlanChoice& choice) { return plan.shoots.contains(choice.key); });
  for (const auto& [key, uid] : plan.shoots) choices.push_back({key, ExistingShoot{uid}});
  return choices;
}

}  // namespace

ShootGrouping ShootGrouping::single(ShootChoice choice) {
  return {record::SingleShoot(), {{std::string(chosen_folder_key), std::move(choice)}}};
}

ImportResult<std::string> parse_subfolder(std::string_view text) {
  std::optional<std::string> folder = parse_relative(text);
  if (!folder)
    return fail(ImportError::invalid_request("subfolder is not a plain relative folder"));
  return std::move(*folder);
}

// The root is asked for only after the request and the catalogue have passed, so a bad request
// never touches the disk.
ImportResult<PreparedImport> prepare(ImportEnv& env, const ImportRequest& request) {
  PreparedImport prepared = TRY(validate(request));
  prepared.root_path =
      TRY(with_conn(env, [&](sqlite::Connection& db) { return look_up(db, prepared); }));
  return attach_root(std::move(prepared), env.root_handle(request.root_id));
}

// For a caller that already holds a connection and the root; the checks are those of prepare.
ImportResult<PreparedImport> prepare_in(sqlite::Connection& db, RootHandle root,
                                        const ImportRequest& request) {
  PreparedImport prepared = TRY(validate(request));
  prepared.root_path = TRY(look_up(db, prepared));
  return attach_root(std::move(prepared), std::move(root));
}

// Does not open the subfolder, so one that is not there goes unnoticed here and ends the run in
// execute as a source that is gone.
ImportResult<PreparedImport> prepare_looked_at(sqlite::Connection& db, RootHandle root,
                                               const ImportRequest& request) {
  PreparedImport prepared = TRY(validate(request));
  prepared.root_path = TRY(look_up(db, prepared));
  if (!root) return fail(ImportError::root_unavailable());
  prepared.root = std::move(root);
  return prepared;
}

ImportResult<PreparedImport> prepare_resume(ImportEnv& env, const record::StoredJob& job,
                                            std::shared_ptr<const CaptureScan> scan) {
  if (!job.root_id) return fail(ImportError::root_not_found());
  ShootGrouping grouping{TRY(rule_to_resume(job.plan.grouping, std::move(scan))),
                         choices_to_resume(job.plan)};
  // A folder in view is not passed on, so a resumed run has none to take first. A shoot deleted
  // since the job was stored fails here as not found.
  PreparedImport prepared = TRY(prepare(env, {*job.root_id, job.subfolder, std::move(grouping)}));
  prepared.job = job.id;
  // With the identity set, execute refuses a different folder that has taken the old one's path.
  prepared.identity = job.source_identity;
  prepared.kind = job.plan.kind;
  return prepared;
}

}  // namespace vorlen::import
