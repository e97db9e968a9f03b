#include "import/jobs/register.h"

#include "base/overloaded.h"
#include "base/unicode.h"

namespace vorlen::import {
namespace {

record::JobPlan plan_record(const PreparedImport& prepared) {
  record::JobPlan plan;
  plan.kind = prepared.kind;
  plan.grouping = std::visit(Overloaded{[](const DayGrouping& days) -> record::PlanGrouping {
                                          return record::PerDay{days.boundary_hour()};
                                        },
                                        [](auto rule) -> record::PlanGrouping { return rule; }},
                             prepared.plan.rule);
  for (const auto& [key, choice] : prepared.plan.shoots) plan.choices.push_back({key, choice});
  return plan;
}

record::NewJob new_job(const PreparedImport& prepared, JobSourceIdentity identity,
                       std::string_view label, std::string_view app_version) {
  return {std::string(label),  plan_record(prepared), std::string(app_version),
          std::move(identity), prepared.root_id,      prepared.subfolder};
}

ImportResult<PreparedImport> insert(sqlite::Connection& db, PreparedImport prepared,
                                    const record::NewJob& job) {
  prepared.job = TRY(record::insert_job(db, job));
  prepared.identity = job.identity;
  return prepared;
}

ImportResult<files::SourceIdentity> identity_of(const CopyRegistration::Folder& folder) {
  return files::SourceIdentity::of_dir(folder.dir).or_error(ImportError::root_unavailable());
}

ImportResult<CopyLocator> locator_of(const CopyRegistration& copy) {
  CopyLocator locator;
  locator.source = copy.source.path;
  locator.destination = copy.destination.path;
  locator.destination_identity = TRY(identity_of(copy.destination));
  if (copy.backup) {
    locator.backup = copy.backup->folder.path;
    locator.backup_identity = identity_of(copy.backup->folder).ok();
    locator.backup_uid = copy.backup->uid;
  }
  return locator;
}

SqlResult<void> record_backup_target(sqlite::Connection& db, const CopyLocator& locator) {
  if (!locator.backup) return {};
  const std::string path = unicode::repaired(*locator.backup);
  const std::string name = Path(path).filename();
  TRY(
      db.execute("INSERT OR IGNORE INTO backup_targets (uid, path, volume_uuid, label) VALUES (?1, "
                 "?2, ?3, ?4)",
                 locator.backup_uid, path,
                 locator.backup_identity ? locator.backup_identity->volume : std::nullopt,
                 name.empty() ? "Backup" : name));
  return {};
}

}  // namespace

ImportResult<PreparedImport> register_job(sqlite::Connection& db, PreparedImport prepared,
                                          std::string_view label, std::string_view app_version) {
  JobSourceIdentity identity = TRY(JobSourceIdentity::of_handles(*prepared.root, prepared.subfolder)
                                       .or_error(ImportError::root_unavailable()));
  const record::NewJob job = new_job(prepared, std::move(identity), label, app_version);
  return insert(db, std::move(prepared), job);
}

ImportResult<PreparedImport> register_copy_job(sqlite::Connection& db, PreparedImport prepared,
                                               const CopyRegistration& copy, std::string_view label,
                                               std::string_view app_version) {
  const files::SourceIdentity source = TRY(identity_of(copy.source));
  const CopyLocator locator = TRY(locator_of(copy));
  TRY(record_backup_target(db, locator));

  record::NewJob job = new_job(prepared, {source, source}, label, app_version);
  job.plan.copy = copy.settings;
  job.source_locator = json::write(locator);
  return insert(db, std::move(prepared), job);
}

}  // namespace vorlen::import
