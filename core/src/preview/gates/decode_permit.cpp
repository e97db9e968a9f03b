/*
 * Lets one thread at a time through to a large decode, in the order of asking. acquire_until
 * suspends the thread's worker permits, queues a ticket in the shared Gate and waits until it is
 * first and the gate is free. The permit's destructor frees the gate and wakes the waiters.
 */
#include "preview/gates/decode_permit.h"

#include <deque>

#include "preview/gates/monitor.h"

namespace vorlen::preview {
namespace {

struct Gate {
  std::deque<std::uint64_t> waiting;
  std::uint64_t next_ticket = 0;
  bool busy = false;
};

template <class GiveUp>
bool wait_for_turn(GiveUp give_up) {
  auto& monitor = Monitor<Gate>::instance();
  auto gate = monitor.state.lock();
  const std::uint64_t ticket = gate->next_ticket++;
  gate->waiting.push_back(ticket);

  // front() needs a queue that is not empty, which holds because our own ticket stays in it until
  // the wait is over.
  const auto is_our_turn = [&] { return !gate->busy && gate->waiting.front() == ticket; };
  const bool granted = monitor.wait(gate, is_our_turn, give_up);
  if (granted) gate->busy = true;
  // The ticket goes whether the turn was granted or given up. If ticket 4 stayed behind after its
  // waiter had left, ticket 5 would never be at the front.
  std::erase(gate->waiting, ticket);
  monitor.changed.notify_all();
  return granted;
}

}  // namespace

Result<DecodePermit, NotGranted> DecodePermit::acquire_until(const CancellationToken& cancel,
                                                             std::optional<Instant> deadline,
                                                             const Clock& clock) {
  // Taken before the wait, so that others can use the worker permits in the meantime. It moves
  // into the permit on success and ends on return otherwise.
  WorkerSuspension suspension = WorkerPermit::suspend_current();
  const auto give_up = [&] {
    return cancel.is_cancelled() || (deadline && clock.now() >= *deadline);
  };
  if (wait_for_turn(give_up)) return DecodePermit(std::move(suspension));
  return fail(cancel.is_cancelled() ? NotGranted::cancelled : NotGranted::deadline_passed);
}

DecodePermit::~DecodePermit() {
  // A permit that was moved from no longer holds the turn and must not free it for the new owner.
  // The suspension, being a member, ends only after this body, when the turn is already free.
  if (held_) Monitor<Gate>::instance().update([](Gate& gate) { gate.busy = false; });
}

}  // namespace vorlen::preview
