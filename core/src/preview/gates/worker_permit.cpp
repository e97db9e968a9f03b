/*
 * Counts held slots in one monitored pool per slot type, and threads wait on that pool for room.
 * Worker permits are also counted per thread, so that suspend_current can hand back all that the
 * calling thread holds and the WorkerSuspension can take the same number again when it ends. The
 * pool's count and the thread's count must change together.
 */
#include "preview/gates/worker_permit.h"

#include "preview/gates/monitor.h"

namespace vorlen::preview {
namespace {

struct WorkerSlots {
  std::size_t held = 0;
  std::size_t resuming = 0;
};

struct VisibleSlots {
  std::size_t held = 0;
};

thread_local std::size_t permits_of_this_thread = 0;

template <class Slots, class HasRoom>
bool take_slot(const CancellationToken& cancel, HasRoom has_room) {
  auto& pool = Monitor<Slots>::instance();
  auto slots = pool.state.lock();
  const auto ready = [&] { return has_room(*slots); };
  if (!pool.wait(slots, ready, [&] { return cancel.is_cancelled(); })) return false;
  ++slots->held;
  return true;
}

template <class Slots>
void give_back(std::size_t count) {
  Monitor<Slots>::instance().update([&](Slots& slots) { slots.held -= count; });
}

}  // namespace

WorkerSuspension::~WorkerSuspension() {
  if (count_ == 0) return;
  auto& pool = Monitor<WorkerSlots>::instance();
  auto slots = pool.state.lock();
  // Raised before the wait, this stops acquire_cancel from taking slots as they come free. With a
  // limit of 4 and a count_ of 2, the wait ends once held is 2 or less.
  ++slots->resuming;
  slots.wait(pool.changed, [&] { return slots->held + count_ <= WorkerPermit::limit; });
  --slots->resuming;
  slots->held += count_;
  permits_of_this_thread += count_;
  // Requests held off by resuming may have room now, so they must be woken to look again.
  pool.changed.notify_all();
}

std::optional<WorkerPermit> WorkerPermit::acquire_cancel(const CancellationToken& cancel) {
  const auto has_room = [](const WorkerSlots& slots) {
    return slots.held < limit && slots.resuming == 0;
  };
  if (!take_slot<WorkerSlots>(cancel, has_room)) return std::nullopt;
  ++permits_of_this_thread;
  return WorkerPermit();
}

WorkerSuspension WorkerPermit::suspend_current() {
  const std::size_t count = std::exchange(permits_of_this_thread, 0);
  if (count > 0) give_back<WorkerSlots>(count);
  return WorkerSuspension(count);
}

WorkerPermit::~WorkerPermit() {
  if (!held_) return;
  --permits_of_this_thread;
  give_back<WorkerSlots>(1);
}

std::optional<VisiblePermit> VisiblePermit::acquire_cancel(const CancellationToken& cancel) {
  const auto has_room = [](const VisibleSlots& slots) { return slots.held < limit; };
  if (!take_slot<VisibleSlots>(cancel, has_room)) return std::nullopt;
  return VisiblePermit();
}

VisiblePermit::~VisiblePermit() {
  if (held_) give_back<VisibleSlots>(1);
}

}  // namespace vorlen::preview
