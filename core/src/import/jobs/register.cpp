/*
 * Turns a prepared import into a stored job and hands it back with the job's id and identity
 * filled in. An in-place job is identified by its root and subfolder, a copy by its source folder;
 * a copy also stores a locator of its folders and records its backup target. Both kinds can be
 * registered with identities that the caller has read beforehand, and then no drive is asked here.
 */
#include "import/jobs/register.h"

#include "base/overloaded.h"
#include "base/unicode.h"
#include "files/drive.h"
#include "files/locations.h"

namespace vorlen::import {
namespace {

// Of a grouping by day only the boundary hour is stored, and the other rules go in as they are.
// The created shoots stay empty until record_shoots adds them, and the copy settings until
// register_copy_job does.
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

// The values follow the field order of NewJob. The source locator is left out, so the job is in
// place unless the caller sets one.
record::NewJob new_job(const PreparedImport& prepared, JobSourceIdentity identity,
                       std::string_view label, std::string_view app_version) {
  return {std::string(label),  plan_record(prepared), std::string(app_version),
          std::move(identity), prepared.root_id,      prepared.subfolder};
}

// The identity handed back is the very one that was stored, and it is set only once the row is in.
ImportResult<PreparedImport> insert(sqlite::Connection& db, PreparedImport prepared,
                                    const record::NewJob& job) {
  prepared.job = TRY(record::insert_job(db, job));
  prepared.identity = job.identity;
  return prepared;
}

// Through the folder's drive, so that one that has stopped answering holds up only the caller,
// and no longer than a look at a location.
template <class Read>
auto read_within(const files::Dir& folder, Read read)
    -> ImportResult<std::remove_cvref_t<decltype(read().value())>> {
  // Two results are nested here: the outer one tells whether the drive answered in time, the inner
  // one whether the read itself worked. Both failures become root_unavailable.
  auto found = files::drive_of(folder)->call(files::location_look_limit, std::move(read));
  if (!found) return fail(ImportError::root_unavailable("its drive does not answer"));
  return std::move(*found).or_error(ImportError::root_unavailable());
}

ImportResult<files::SourceIdentity> identity_of(const CopyRegistration::Folder& folder) {
  if (!folder.dir) return fail(ImportError::root_unavailable());
  // The lambda holds its own handle, so the folder stays open for as long as the read takes.
  return read_within(*folder.dir,
                     [dir = folder.dir] { return files::SourceIdentity::of_dir(*dir); });
}

// The backup's path and uid are kept even where its identity could not be read.
CopyLocator locator_of(const CopyRegistration& copy, const CopyIdentities& identities) {
  CopyLocator locator;
  locator.source = copy.source.path;
  locator.destination = copy.destination.path;
  locator.destination_identity = identities.destination;
  if (copy.backup) {
    locator.backup = copy.backup->folder.path;
    locator.backup_identity = identities.backup;
    locator.backup_uid = copy.backup->uid;
  }
  return locator;
}

// A target that conflicts with a stored one is ignored, so the earlier row keeps its uid and
// label. Without a backup nothing is written.
SqlResult<void> record_backup_target(sqlite::Connection& db, const CopyLocator& locator) {
  if (!locator.backup) return {};
  // Only the table gets the repaired path; the locator keeps the path as it was given.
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

ImportResult<JobSourceIdentity> source_identity(const RootHandle& root, std::string subfolder) {
  if (!root) return fail(ImportError::root_unavailable());
  return read_within(*root, [root, subfolder = std::move(subfolder)] {
    return JobSourceIdentity::of_handles(*root, subfolder);
  });
}

ImportResult<PreparedImport> register_job(sqlite::Connection& db, PreparedImport prepared,
                                          std::string_view label, std::string_view app_version) {
  // Read before anything is written, so a drive that does not answer leaves no job behind.
  JobSourceIdentity identity = TRY(source_identity(prepared.root, prepared.subfolder));
  return register_job(db, std::move(prepared), std::move(identity), label, app_version);
}

ImportResult<PreparedImport> register_job(sqlite::Connection& db, PreparedImport prepared,
                                          JobSourceIdentity identity, std::string_view label,
                                          std::string_view app_version) {
  // Must be built before `prepared` is moved from on the next line.
  const record::NewJob job = new_job(prepared, std::move(identity), label, app_version);
  return insert(db, std::move(prepared), job);
}

// The source and the destination must answer, or the copy is not registered. A backup that does
// not answer only goes without an identity. The folders are asked one after another, so each can
// take up the full time limit.
ImportResult<CopyIdentities> copy_identities(const CopyRegistration& copy) {
  CopyIdentities identities{TRY(identity_of(copy.source)), TRY(identity_of(copy.destination)),
                            std::nullopt};
  if (copy.backup) identities.backup = identity_of(copy.backup->folder).ok();
  return identities;
}

ImportResult<PreparedImport> register_copy_job(sqlite::Connection& db, PreparedImport prepared,
                                               const CopyRegistration& copy, std::string_view label,
                                               std::string_view app_version) {
  return register_copy_job(db, std::move(prepared), copy, TRY(copy_identities(copy)), label,
                           app_version);
}

ImportResult<PreparedImport> register_copy_job(sqlite::Connection& db, PreparedImport prepared,
                                               const CopyRegistration& copy,
                                               const CopyIdentities& identities,
                                               std::string_view label,
                                               std::string_view app_version) {
  const CopyLocator locator = locator_of(copy, identities);
  TRY(record_backup_target(db, locator));

  // Both parts of the identity are the source folder's, so the volume that the card questions in
  // record.cpp compare is that of the source.
  record::NewJob job =
      new_job(prepared, {identities.source, identities.source}, label, app_version);
  job.plan.copy = copy.settings;
  // This makes insert_job store a copy, with the root as its destination.
  job.source_locator = json::write(locator);
  return insert(db, std::move(prepared), job);
}

}  // namespace vorlen::import
