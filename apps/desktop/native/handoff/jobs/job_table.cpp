#include "native/handoff/jobs/job_table.h"

namespace vorlen::handoff {
namespace {

template <class Table>
auto value_at(const Guarded<Table>& guarded, const std::string& job_uid) {
  const auto table = guarded.lock();
  const auto entry = table->find(job_uid);
  return entry == table->end() ? nullptr : entry->second;
}

}  // namespace

// Their uids ascend with time, so the oldest comes first.
void HandoffJobs::put_prepared(FrozenPlan plan) {
  const std::string job_uid = plan->uid;
  const auto prepared = prepared_.lock();
  prepared->insert_or_assign(job_uid, std::move(plan));
  while (prepared->size() > most_prepared) prepared->erase(prepared->begin());
}

FrozenPlan HandoffJobs::prepared(const std::string& job_uid) const {
  return value_at(prepared_, job_uid);
}

void HandoffJobs::discard_prepared(const std::string& job_uid) {
  prepared_.lock()->erase(job_uid);
}

std::shared_ptr<JobControl> HandoffJobs::begin_run(const std::string& job_uid) {
  prepared_.lock()->erase(job_uid);
  auto control = std::make_shared<JobControl>();
  jobs_.lock()->insert_or_assign(job_uid, control);
  return control;
}

std::shared_ptr<JobControl> HandoffJobs::find(const std::string& job_uid) const {
  return value_at(jobs_, job_uid);
}

bool HandoffJobs::is_live(const std::string& job_uid) const {
  const auto control = find(job_uid);
  return control && control->running;
}

bool HandoffJobs::any_live() const {
  const auto jobs = jobs_.lock();
  return std::ranges::any_of(*jobs, [](const auto& entry) { return entry.second->running.load(); });
}

void HandoffJobs::leave() {
  prepared_.lock()->clear();
  const auto jobs = jobs_.lock();
  for (const auto& [job_uid, control] : *jobs) control->stop = true;
}

}  // namespace vorlen::handoff
