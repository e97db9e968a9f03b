#include "native/handoff/jobs/job_table.h"

#include <malloc.h>

namespace vorlen::handoff {
namespace {

// A plan of a large library takes megabytes, made and freed on whichever thread planned it, and
// the allocator keeps what a thread freed for that thread unless it is asked to give it back.
void give_back_freed_memory() {
  malloc_trim(0);
}

template <class Table, class Key>
auto value_at(const Guarded<Table>& guarded, const Key& key) {
  const auto table = guarded.lock();
  const auto entry = table->find(key);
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
  FrozenPlan dropped;
  {
    const auto prepared = prepared_.lock();
    const auto entry = prepared->find(job_uid);
    if (entry == prepared->end()) return;
    dropped = std::move(entry->second);
    prepared->erase(entry);
  }
  dropped.reset();
  give_back_freed_memory();
}

std::shared_ptr<JobControl> HandoffJobs::begin_run(const std::string& job_uid,
                                                   std::uint64_t opening,
                                                   const CancellationToken& closing,
                                                   std::shared_ptr<ledger::LedgerLink> ledger) {
  // Under the lock that `leave` takes once `closing` is cancelled: a run is either listed before
  // it, and stopped, or never begins.
  const auto jobs = jobs_.lock();
  if (closing.is_cancelled()) return nullptr;
  prepared_.lock()->erase(job_uid);
  // Runs of earlier openings are of no more use once they have ended.
  std::erase_if(*jobs, [&](const auto& entry) {
    return entry.first.first != opening && !entry.second->running;
  });
  auto control = std::make_shared<JobControl>();
  control->ledger = std::move(ledger);
  jobs->insert_or_assign(RunKey(opening, job_uid), control);
  return control;
}

std::shared_ptr<JobControl> HandoffJobs::find(const std::string& job_uid,
                                              std::uint64_t opening) const {
  return value_at(jobs_, RunKey(opening, job_uid));
}

bool HandoffJobs::is_live(const std::string& job_uid, std::uint64_t opening) const {
  const auto control = find(job_uid, opening);
  return control && control->running;
}

bool HandoffJobs::any_live() const {
  const auto jobs = jobs_.lock();
  return std::ranges::any_of(*jobs, [](const auto& entry) { return entry.second->running.load(); });
}

bool HandoffJobs::keep_ledger(const CancellationToken& closing,
                              std::weak_ptr<ledger::LedgerLink> ledger) {
  // As `begin_run`: either kept before `leave` looks, and closed by it, or never used.
  const auto jobs = jobs_.lock();
  if (closing.is_cancelled()) return false;
  std::erase_if(beside_, [](const auto& kept) { return kept.expired(); });
  beside_.push_back(std::move(ledger));
  return true;
}

void HandoffJobs::leave() {
  prepared_.lock()->clear();
  std::vector<std::shared_ptr<ledger::LedgerLink>> ledgers;
  {
    const auto jobs = jobs_.lock();
    for (const auto& [job_uid, control] : *jobs) {
      control->stop = true;
      if (control->ledger) ledgers.push_back(control->ledger);
    }
    for (const auto& kept : std::exchange(beside_, {})) {
      if (auto ledger = kept.lock()) ledgers.push_back(std::move(ledger));
    }
  }
  // Outside the table, which the commands read meanwhile: a call on a ledger may wait for the
  // catalog's writer.
  for (const auto& ledger : ledgers) ledger->close();
}

}  // namespace vorlen::handoff
