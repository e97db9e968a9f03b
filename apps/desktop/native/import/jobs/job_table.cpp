/*
 * Rebuilds jobs from their stored records and answers the questions by which jobs are listed,
 * resumed, held back and dropped. JobRecord::restored turns a stored state into a phase, and the
 * is_ methods read that phase together with the counts and the report. Runnable works out which
 * folders a job touches and where its thread waits; JobTable::is_held sets the two against each
 * other, so that a job waits only for a drive it would reach itself.
 */
#include "native/import/jobs/job_table.h"

#include <algorithm>

#include "files/drive.h"
#include "files/paths.h"
#include "native/import/jobs/stored_report.h"

namespace vorlen::import_ipc {
namespace {

using import::record::JobState;
using import::record::StoredJob;

template <class... Phases>
bool is_any_of(const JobPhase& phase) {
  return (std::holds_alternative<Phases>(phase) || ...);
}

phase::Completed restored_completion(const StoredJob& stored, std::uint64_t attention) {
  import::ShootsByKey shoots = stored.plan.shoots;
  for (const auto& [key, choice] : stored.plan.choices) {
    if (const auto* chosen = std::get_if<import::ExistingShoot>(&choice)) {
      // A key that the plan already has keeps its shoot, since emplace replaces nothing.
      shoots.emplace(key, chosen->shoot_uid);
    }
  }
  const bool is_single = std::holds_alternative<import::record::SingleShoot>(stored.plan.grouping);
  // One uid is named only for an import into a single shoot; with several, the list alone tells
  // them.
  const auto shoot_uid =
      is_single && !shoots.empty() ? std::optional(shoots.begin()->second) : std::nullopt;
  return completed_phase(stored.counts, shoots, shoot_uid, attention);
}

JobPhase restored_phase(const StoredJob& stored, std::uint64_t attention) {
  const phase::Counted counted{import::to_dto(stored.counts)};
  switch (stored.state) {
    case JobState::completed: return restored_completion(stored, attention);
    case JobState::cancelled: return phase::Cancelled{counted};
    case JobState::failed:
      return phase::Failed{
          counted, BoundaryErrorDto::of(BoundaryError::from_core(stored.error_code.value_or("")))};
    // A job still stored as running comes back as interrupted, since no thread works on it after a
    // restart.
    default: return phase::Interrupted{counted};
  }
}

}  // namespace

phase::Completed completed_phase(const import::ImportCounts& counts,
                                 const import::ShootsByKey& shoots,
                                 std::optional<std::string> shoot_uid, std::uint64_t attention) {
  phase::Completed completed{{import::to_dto(counts)}, std::move(shoot_uid), {}, attention};
  for (const auto& [key, uid] : shoots) completed.shoots.push_back({key, uid});
  return completed;
}

JobRecord JobRecord::restored(std::string id, const StoredJob& stored) {
  JobRecord record{std::move(id), stored.label, stored.id, stored.plan.kind};
  record.counts = stored.counts;
  if (stored.plan.report) record.report = from_stored(*stored.plan.report);
  // This has to follow the report, whose attention count a completed phase shows.
  record.phase = restored_phase(stored, record.report.attention);
  record.card_watched = false;
  return record;
}

// The number goes up before the snapshot, so the event carries the new one: a job at seq 3 answers
// with 4. Setting phase directly, as restored does, tells nobody.
JobProgress JobRecord::enter(JobPhase next) {
  ++seq;
  phase = std::move(next);
  return snapshot();
}

bool JobRecord::is_stopped() const {
  return is_any_of<phase::Paused, phase::Cancelled, phase::Interrupted, phase::Failed,
                   phase::Completed>(phase);
}

bool JobRecord::is_resumable() const {
  if (!is_completed()) return is_stopped();
  // A completed copy with copy_failed at 2 can be resumed, while one with all three counts at zero
  // cannot.
  return counts.copy_failed > 0 || counts.copy_unsafe > 0 || counts.backup_incomplete > 0;
}

bool JobRecord::is_worth_showing() const {
  return !is_completed() || is_resumable() || report.attention > 0 ||
         (counts.from_card() && counts.all_verified);
}

// The pointer stays good while other records come and go, as they lie in a list, but not once trim
// erases this one. It is null for an unknown id.
JobRecord* JobTable::find(std::string_view job_id) {
  const auto record = std::ranges::find(records, job_id, &JobRecord::id);
  return record != records.end() ? &*record : nullptr;
}

// The order of the arguments matters. With a card mounted at /media/card, the folder /media
// reaches a path on the card, but a folder on the card does not reach the drive that holds /media.
bool reaches_drive(const Path& folder, const Path& on_drive) {
  const files::DriveRef drive = files::drive_of(on_drive);
  // Paths that the mount table places nowhere are told apart by their folders.
  if (drive->mount().mount_point.empty()) return files::paths_overlap(folder, on_drive);
  // A walk of the folder goes into a drive mounted below it.
  return drive == files::drive_of(folder) || files::is_within(drive->mount().mount_point, folder);
}

Path Runnable::source() const {
  if (!start.reach.source.empty()) return start.reach.source;
  return start.prepared.subfolder.empty()
             ? Path(start.prepared.root_path)
             : Path(start.prepared.root_path) / start.prepared.subfolder;
}

Path Runnable::waiting_at() const {
  Path at = start.reach.whereabouts ? start.reach.whereabouts->now() : Path();
  // A job without whereabouts, or whose whereabouts name no folder yet, is taken to wait for its
  // source.
  return at.empty() ? source() : at;
}

UnansweredDrive Runnable::drive_waited_for() const {
  const Path at = waiting_at();
  // Without a backup this matches no path, as an empty optional equals no value.
  if (at == start.reach.backup) return UnansweredDrive::backup;
  if (!start.reach.destination.empty() && at == start.reach.destination) {
    return UnansweredDrive::destination;
  }
  // Anywhere else it reads another folder of the library, as the proof of a duplicate does.
  return at == source() ? UnansweredDrive::source : UnansweredDrive::library;
}

bool Runnable::reaches(const Path& folder) const {
  if (reaches_drive(source(), folder)) return true;
  if (!start.reach.destination.empty() && reaches_drive(start.reach.destination, folder)) {
    return true;
  }
  return start.reach.backup && reaches_drive(*start.reach.backup, folder);
}

bool JobTable::is_held(const Runnable& job) const {
  // Only the folder where the stuck thread waits now counts, not all that its job reaches.
  return std::ranges::any_of(unanswered,
                             [&](const Job& stuck) { return job.reaches(stuck->waiting_at()); });
}

// A job that is still in the waiting queue is not found here. The shared pointer keeps the
// Runnable alive for the caller even after the table lets go of it.
JobTable::Job JobTable::working(std::string_view job_id) const {
  if (running && running->job_id == job_id) return running;
  const auto stuck = std::ranges::find(unanswered, job_id, &Runnable::job_id);
  return stuck != unanswered.end() ? *stuck : nullptr;
}

bool JobRecord::is_finished() const {
  return is_any_of<phase::Cancelled, phase::Interrupted, phase::Failed, phase::Completed>(phase);
}

// The oldest go first, those that could still be resumed only once nothing else is left to go.
// They stay in the catalog, and a launch lists them again.
void JobTable::trim() {
  const auto is_finished = [](const JobRecord& record) { return record.is_finished(); };
  // The count is signed and the limit is not, so they are compared by value.
  while (std::cmp_greater(std::ranges::count_if(records, is_finished), max_finished)) {
    auto over = std::ranges::find_if(records, [](const JobRecord& record) {
      return record.is_finished() && !record.is_resumable();
    });
    // With nine finished jobs that can all be resumed, the first search finds none and the oldest
    // goes. This one cannot miss, since the loop runs only while finished records remain.
    if (over == records.end()) over = std::ranges::find_if(records, is_finished);
    records.erase(over);
  }
}

}  // namespace vorlen::import_ipc
